#include "core/settings_file.h"

#include "common/home_directory.h"
#include "common/small_file.h"
#include "config/settings_document.h"
#include "core/atomic_file.h"
#include "core/settings_table.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <system_error>

using nlohmann::json;

namespace linkconfig {
namespace {

constexpr std::size_t kSettingsFileLimit = 1'999'999;
constexpr std::size_t kAllowedListWidth = rvx::setting("ALLOWEDNICS").width - 1;

bool directoryExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates a missing settings directory; failing to marks the tool as sandboxed.
void createSettingsDirectory(AccessSettingsStore& store, const std::string& path) {
    const int result = ::mkdir(path.c_str(), 0777);
    std::printf("mkdir returned %d\n", result);
    if (result < 0) store.sandboxed = true;
}

std::string withoutCharacters(std::string_view text, std::string_view unwanted) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text)
        if (unwanted.find(c) == std::string_view::npos) kept += c;
    return kept;
}

// The "allowed" array read from the raw text, because flattening splits it into one key per item.
std::string allowedAdaptorsFromText(const std::string& text) {
    const std::size_t member = text.find("\"allowed\":");
    if (member == std::string::npos) return {};
    const std::size_t open = text.find('[', member);
    if (open == std::string::npos) return {};
    const std::size_t close = text.find(']', open);
    if (close == std::string::npos) return {};
    std::string list =
        withoutCharacters(std::string_view(text).substr(open + 1, close - open - 1), "\t\n\r \"");
    if (list.size() > kAllowedListWidth) list.resize(kAllowedListWidth);
    return list;
}

// Parses `text` as the new base document; false (and no base document) when it is not JSON.
bool buildBaseDocument(AccessSettingsStore& store, const std::string& text, SettingsTable& table) {
    store.baseDocument.reset();
    try {
        store.baseDocument = json::parse(text);
    } catch (const json::exception&) {
        return false;
    }
    table = buildSettingsTable(*store.baseDocument);
    store.allowedAdaptorsText = allowedAdaptorsFromText(text);
    std::printf("%s\n", store.allowedAdaptorsText.c_str());
    return true;
}

// Texts lose their double quotes and backslashes: those of a string's JSON form and of its escapes.
void loadText(const SettingsTable& table, std::size_t index, AccessSettings& settings) {
    const rvx::SettingSchema& setting = rvx::kSettingsSchema[index];
    std::string buffer(setting.readWidth, '\0');
    const std::string path(setting.path);
    if (settingsTableText(table, path.c_str(), buffer.data(), buffer.size()) != 0) return;
    buffer.resize(std::strlen(buffer.c_str()));
    setSettingText(settings, index, withoutCharacters(buffer, "\"\\"));
}

// A value of another kind than boolean or integer leaves the default.
void loadNumber(const SettingsTable& table, std::size_t index, AccessSettings& settings) {
    int value = 0;
    if (settingsTableInt(table, std::string(rvx::kSettingsSchema[index].path).c_str(), &value) == 0)
        settings.numbers[index] = value;
}

void fillSettings(AccessSettingsStore& store, const SettingsTable& table) {
    for (std::size_t i = 0; i < rvx::kSettingCount; ++i) {
        const rvx::SettingType type = rvx::kSettingsSchema[i].type;
        if (type == rvx::SettingType::AdaptorList) setSettingText(store.settings, i, store.allowedAdaptorsText);
        else if (rvx::isTextual(type)) loadText(table, i, store.settings);
        else loadNumber(table, i, store.settings);
    }
}

// A settings file's text; false when there is no file to read. A file over the limit counts as
// read and empty, which no document parses from, as a cut start of it would not either.
bool readSettingsText(const std::string& path, std::string& text) {
    common::SmallFile file = common::readSmallFile(path, kSettingsFileLimit);
    if (file.outcome == common::SmallFile::Outcome::Unreadable) return false;
    text = std::move(file.text);
    return true;
}

// Loads a settings file into the base document and the settings; false when it cannot be read.
bool loadSettingsFile(AccessSettingsStore& store, const std::string& path, const char* message) {
    std::string text;
    if (!readSettingsText(path, text)) return false;
    std::printf("%s\n", message);
    SettingsTable table;
    if (buildBaseDocument(store, text, table)) fillSettings(store, table);
    return true;
}

void loadDefaultsDocument(AccessSettingsStore& store) {
    std::string text;
    if (!readSettingsText(store.defaultsFile, text)) return;
    SettingsTable table;
    buildBaseDocument(store, text, table);
}

void applySettings(json& document, const AccessSettings& settings) {
    for (std::size_t i = 0; i < rvx::kSettingCount; ++i) {
        const rvx::SettingSchema& setting = rvx::kSettingsSchema[i];
        if (setting.written)
            rvx::setValueAt(document, setting.path, rvx::storedValue(setting, settings.texts[i], settings.numbers[i]));
    }
}

// What a save killed midway left beside both settings files.
void removeLeftoversOfKilledSaves(const AccessSettingsStore& store) {
    removeStaleTemporaryFiles(legacySettingsPath(store.homeDirectory));
    removeStaleTemporaryFiles(currentSettingsPath(store.homeDirectory));
}

}  // namespace

void userHomeDirectory(char* destination, std::size_t capacity) {
    // A home inside the program's own container is not the user's: the settings belong where the
    // other RVX programs read them.
    const std::string container = std::string("/Containers/") + kLinkconfigApplicationId;
    std::string home = common::homeDirectory();
    if (home.find(container) != std::string::npos) home = common::accountHomeDirectory();
    copyToField(destination, capacity, home);
}

std::string currentSettingsPath(const std::string& home) { return home + "/.rvx/rvx-config.v1.json"; }

std::string legacySettingsPath(const std::string& home) { return home + "/.korvane/rvx-config.v1.json"; }

void loadAccessSettings(AccessSettingsStore& store) {
    setAccessSettingsDefaults(store.settings);
    store.allowedAdaptorsText.clear();
    const std::string current = store.homeDirectory + "/.rvx";
    const std::string legacy = store.homeDirectory + "/.korvane";
    const bool hadCurrent = directoryExists(current);
    const bool hadLegacy = directoryExists(legacy);
    removeLeftoversOfKilledSaves(store);

    if (!hadLegacy) createSettingsDirectory(store, legacy);
    if (hadCurrent) {
        if (loadSettingsFile(store, currentSettingsPath(store.homeDirectory), "Reading JSON from /.rvx"))
            return;
    } else {
        createSettingsDirectory(store, current);
        if (!hadLegacy) {
            std::printf("No existing setting, using defaults.\n");
        } else if (loadSettingsFile(store, legacySettingsPath(store.homeDirectory),
                                    "Reading JSON from /.korvane")) {
            return;
        }
    }
    loadDefaultsDocument(store);
}

std::string serialiseAccessSettings(AccessSettingsStore& store) {
    if (!store.baseDocument) store.baseDocument = json::object();
    applySettings(*store.baseDocument, store.settings);
    // Field texts may end in a cut multi-byte character; replace it rather than fail the save.
    return store.baseDocument->dump(4, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> saveAccessSettings(AccessSettingsStore& store) {
    removeLeftoversOfKilledSaves(store);
    const std::optional<json> documentBefore = store.baseDocument;
    const std::string text = serialiseAccessSettings(store);
    const std::string files[] = {legacySettingsPath(store.homeDirectory), currentSettingsPath(store.homeDirectory)};
    const std::optional<FileFailure> failure = replaceFilesTogether(files, text);
    if (!failure) return std::nullopt;
    store.baseDocument = documentBefore;
    // Named below the home folder: the reason goes to the pages, the home folder's path does not.
    std::string file = failure->path;
    if (file.starts_with(store.homeDirectory + "/")) file = "~" + file.substr(store.homeDirectory.size());
    return file + " cannot be written: " + std::generic_category().message(failure->error);
}

}  // namespace linkconfig
