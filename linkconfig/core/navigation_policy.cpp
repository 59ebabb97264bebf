/*
 * Builds the window's start address and decides by substring search which links stay in it.
 */
#include "core/navigation_policy.h"

namespace linkconfig {
namespace {

constexpr std::size_t kAddressLimit = 2000;

}  // namespace

std::string startPageAddress(bool sandboxed, int port) {
    return "http://127.0.0.1:" + std::to_string(port) + (sandboxed ? "/sandboxed.html" : "/index.html");
}

bool navigationStaysInWindow(std::string_view address, int port) {
    const std::string_view text = address.substr(0, kAddressLimit);
    // The colon and slash bound the number: with port 9091, ":90910/" does not match.
    const std::string ownPort = ":" + std::to_string(port) + "/";
    return text.find(ownPort) != std::string_view::npos || text.find(kSandboxHelpAddress) != std::string_view::npos;
}

}  // namespace linkconfig
