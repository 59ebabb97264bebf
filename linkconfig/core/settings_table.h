// A flat view of a settings document: one entry per leaf, keyed by its JSON pointer
// ("/rvx/networks/ips"), so that values can be looked up by path whatever shape the file has.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace linkconfig {

enum class SettingKind { Other = 0, Boolean = 1, Integer = 2, Floating = 3, String = 4 };

struct SettingsEntry {
    std::string key;  // at most 256 characters kept
    SettingKind kind = SettingKind::Other;
    long long integerValue = 0;  // booleans and integers
    bool booleanValue = false;
    std::string text;  // at most 511 characters; strings in their JSON form, quotes included
};

using SettingsTable = std::vector<SettingsEntry>;

// Entries in the flattened document's key order; arrays give one entry per element ("/0", "/1").
SettingsTable buildSettingsTable(const nlohmann::json& document);

// Text of the first entry whose key equals `key` ignoring case, cut to `capacity` (which counts the
// terminator). 0, or -1 when there is none.
int settingsTableText(const SettingsTable& table, const char* key, char* destination,
                      std::size_t capacity);

// 0 and the value of a boolean (0/1) or integer entry; -2 for an entry of another kind; -1 when
// there is none.
int settingsTableInt(const SettingsTable& table, const char* key, int* destination);

}  // namespace linkconfig
