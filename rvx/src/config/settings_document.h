// The settings file's JSON form of each setting of the schema, as Linkconfig writes it and the
// defaults document delivered with its pages holds it.
#pragma once

#include "config/settings_schema.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace rvx {

// The stored form of a setting: texts and lists without the characters that readers of the file
// cannot take (spaces, quotes, apostrophes, plus signs, backslashes; group names keep theirs), group
// lists quoted, adaptor lists split into an array, switches as booleans. `text` is used for the
// textual types, `number` for the others.
nlohmann::json storedValue(const SettingSchema& setting, std::string_view text, int number);

// Sets the value at a JSON pointer, creating objects on the way; a value that is not an object and
// stands where one is needed is replaced by an empty object, so that writing always succeeds.
void setValueAt(nlohmann::json& document, std::string_view path, nlohmann::json value);

// The value at a JSON pointer, or null when any step is missing or not an object.
const nlohmann::json* valueAt(const nlohmann::json& document, std::string_view path);

// Every setting at its default in its stored form: the document a first save starts from.
nlohmann::json defaultSettingsDocument();

}  // namespace rvx
