// Loading and saving the per-user network configuration: ~/.rvx/rvx-config.v1.json, its legacy
// copy in ~/.korvane, and the defaults document delivered with the web pages.
#pragma once

#include "core/access_settings.h"

#include <cstddef>
#include <optional>
#include <string>

namespace linkconfig {

// A HOME inside this application's sandbox container names the container, not the user.
inline constexpr const char* kLinkconfigApplicationId = "org.rvx.linkconfig";

// HOME, unless it is unset or lies in this application's sandbox container; then the account's
// home directory from the user database. Cut to `capacity` (2000 in the tool).
void userHomeDirectory(char* destination, std::size_t capacity);

std::string currentSettingsPath(const std::string& home);
std::string legacySettingsPath(const std::string& home);

// Defaults first, then the current file, else the legacy file, else only the defaults document as
// base. Creates missing settings directories. Runs once, before any other thread exists.
void loadAccessSettings(AccessSettingsStore& store);

// Writes the settings into the base document and the document to the legacy file and the current
// file: both or neither. None, or why the files keep their previous text (the base document then
// keeps its previous content too). The caller holds store.lock.
std::optional<std::string> saveAccessSettings(AccessSettingsStore& store);

// The base document as saveAccessSettings writes it: 4-space indentation, keys in ascending order,
// no trailing line break. Applies the settings to the base document.
std::string serialiseAccessSettings(AccessSettingsStore& store);

}  // namespace linkconfig
