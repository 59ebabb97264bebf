// The network-access settings that Linkconfig edits, and the process-wide record that owns them.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The fields, named after the elements of the settings XML that carry them. Widths count the
// terminator; every copy into a field is cut to its width.
struct AccessSettings {
    char discovery[256];
    char ips[2048];
    char recvGroups[256];
    char sendGroups[256];
    char machineName[256];
    char codecMode[256];
    int codecQuality;
    int mcastSendEnable;  // enables: 0 false, anything else true (-1 comes from the web pages)
    char mcastPrefix[256];
    char mcastMask[256];
    int mcastTtl;  // read from the file, never written to it
    int mcastRecvEnable;
    char mcastRecvSubnets[256];
    int unicastSendEnable;
    int unicastRecvEnable;
    int tcpSendEnable;
    int tcpRecvEnable;
    int rudpSendEnable;
    int rudpRecvEnable;
    char allowedNics[512];
};

void setAccessSettingsDefaults(AccessSettings& settings);

// Copies text into a fixed field, cut to the field's width and always terminated.
void copyToField(char* field, std::size_t width, std::string_view text);
template <std::size_t N>
void copyToField(char (&field)[N], std::string_view text) {
    copyToField(field, N, text);
}

// Everything the settings file handling keeps for the life of the process. `lock` guards the
// settings, the base document, the allowed-adaptors text and both settings files: hold it for every
// read or update of them once the web server runs.
struct AccessSettingsStore {
    std::mutex lock;
    AccessSettings settings{};
    std::optional<nlohmann::json> baseDocument;  // the document last loaded; unknown keys survive saves
    std::string allowedAdaptorsText;             // the "allowed" list as found in the loaded text
    std::atomic<bool> sandboxed{false};          // a missing settings directory could not be created
    std::string homeDirectory;                   // where ".rvx" and ".korvane" live
    std::string defaultsFile;                    // the defaults document delivered with the pages
};
