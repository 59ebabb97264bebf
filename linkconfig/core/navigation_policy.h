// Which pages the window shows, and which links stay in it.
#pragma once

#include <string>
#include <string_view>

namespace linkconfig {

inline constexpr int kWebInterfacePort = 9091;

// Where the window sends the user for help when the settings directories cannot be created, and
// the two web sites of the Help menu.
inline constexpr const char* kSandboxHelpAddress = "https://rvx-tools.org/linkconfig/sandbox-help.html";
inline constexpr const char* kMakerSiteAddress = "https://rvx-tools.org/";
inline constexpr const char* kProtocolSiteAddress = "https://rvx-tools.org/protocol/";

// "http://127.0.0.1:PORT/index.html", or the sandbox page when the settings cannot be kept.
std::string startPageAddress(bool sandboxed, int port);

// Addresses of the tool's own server (any containing ":PORT/") and the sandbox help stay in the
// window; everything else goes to the default browser.
bool navigationStaysInWindow(std::string_view address, int port);

}  // namespace linkconfig
