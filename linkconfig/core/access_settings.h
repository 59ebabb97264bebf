// The network-access settings that Linkconfig edits, and the process-wide record that owns them.
#pragma once

#include "config/settings_schema.h"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace linkconfig {

// One value per setting of the schema (config/settings_schema.h), in its order: the text of the
// textual ones, cut to their width (which counts a terminator), and the number of the others.
struct AccessSettings {
    std::array<std::string, rvx::kSettingCount> texts;
    std::array<int, rvx::kSettingCount> numbers{};  // switches: 0 false, anything else true (-1 comes from the web pages)
};

void setAccessSettingsDefaults(AccessSettings& settings);

// Replaces the text of the setting at `index`, cut to its width.
void setSettingText(AccessSettings& settings, std::size_t index, std::string_view text);

// Copies text into a fixed field, cut to the field's width at a character boundary and always
// terminated.
void copyToField(char* field, std::size_t width, std::string_view text);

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

}  // namespace linkconfig
