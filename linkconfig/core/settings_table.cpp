/*
 * Turns a parsed JSON document into a flat vector of entries and answers lookups on it by a linear
 * scan. buildSettingsTable converts each leaf once, text form included, so settingsTableText and
 * settingsTableInt need only findEntry and one field. On failure both leave the destination
 * untouched, which lets the loader in settings_file.cpp keep its defaults.
 */
#include "core/settings_table.h"

#include "core/access_settings.h"

#include <strings.h>

#include <cstdio>

namespace linkconfig {
namespace {

constexpr std::size_t kKeyWidth = 256;
constexpr std::size_t kTextWidth = 511;

// Null, and the empty arrays and objects that flatten turns into null, stay Other with empty text:
// a text lookup succeeds with an empty string, a number lookup gives -2.
SettingsEntry entryFor(const std::string& key, const nlohmann::json& value) {
    SettingsEntry entry;
    entry.key = key.substr(0, kKeyWidth);
    char number[64];
    if (value.is_boolean()) {
        entry.kind = SettingKind::Boolean;
        entry.booleanValue = value.get<bool>();
        entry.integerValue = entry.booleanValue ? 1 : 0;
        entry.text = entry.booleanValue ? "true" : "false";
    } else if (value.is_number_integer()) {
        entry.kind = SettingKind::Integer;
        entry.integerValue = value.is_number_unsigned()
                                 ? static_cast<long long>(value.get<unsigned long long>())
                                 : value.get<long long>();
        std::snprintf(number, sizeof number, "%d", static_cast<int>(entry.integerValue));
        entry.text = number;
    } else if (value.is_number_float()) {
        entry.kind = SettingKind::Floating;
        std::snprintf(number, sizeof number, "%f", value.get<double>());
        entry.text = number;
    } else if (value.is_string()) {
        entry.kind = SettingKind::String;
        // The value a"b becomes "a\"b" here, six characters; loadText in settings_file.cpp strips
        // quotes and backslashes, leaving ab.
        entry.text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    // The cut counts the JSON form: a string of 600 letters keeps its opening quote and 510
    // letters and loses the closing quote.
    if (entry.text.size() > kTextWidth) entry.text.resize(kTextWidth);
    return entry;
}

const SettingsEntry* findEntry(const SettingsTable& table, const char* key) {
    if (!key) return nullptr;
    for (const SettingsEntry& entry : table)
        if (strcasecmp(entry.key.c_str(), key) == 0) return &entry;
    return nullptr;
}

}  // namespace

SettingsTable buildSettingsTable(const nlohmann::json& document) {
    SettingsTable table;
    const nlohmann::json flat = document.flatten();
    if (!flat.is_object()) return table;
    for (auto it = flat.begin(); it != flat.end(); ++it) table.push_back(entryFor(it.key(), it.value()));
    return table;
}

int settingsTableText(const SettingsTable& table, const char* key, char* destination,
                      std::size_t capacity) {
    const SettingsEntry* entry = findEntry(table, key);
    if (!entry || !destination || capacity == 0) return -1;
    copyToField(destination, capacity, entry->text);
    return 0;
}

int settingsTableInt(const SettingsTable& table, const char* key, int* destination) {
    const SettingsEntry* entry = findEntry(table, key);
    if (!entry) return -1;
    if (entry->kind != SettingKind::Boolean && entry->kind != SettingKind::Integer) return -2;
    // A null destination makes the call a check of presence and kind.
    if (destination) *destination = static_cast<int>(entry->integerValue);
    return 0;
}

}  // namespace linkconfig
