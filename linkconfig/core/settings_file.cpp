#include "settings_file.h"

#include "atomic_file.h"
#include "settings_table.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

using nlohmann::json;

namespace {

constexpr std::size_t kSettingsFileLimit = 1'999'999;
constexpr std::size_t kAllowedListWidth = 511;
constexpr std::size_t kPreparedTextWidth = 2048;
constexpr std::size_t kAdaptorNameWidth = 255;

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

template <std::size_t N>
void loadText(const SettingsTable& table, const char* key, char (&field)[N],
              std::size_t capacity = 256) {
    std::string buffer(capacity, '\0');
    if (settingsTableText(table, key, buffer.data(), capacity) != 0) return;
    buffer.resize(std::strlen(buffer.c_str()));
    copyToField(field, withoutCharacters(buffer, "\"\\"));
}

void loadInt(const SettingsTable& table, const char* key, int& field) {
    int value = 0;
    if (settingsTableInt(table, key, &value) == 0) field = value;
}

void fillSettings(AccessSettingsStore& store, const SettingsTable& table) {
    AccessSettings& s = store.settings;
    loadText(table, "/rvx/networks/ips", s.ips, 2048);
    loadText(table, "/rvx/machinename", s.machineName, 512);
    copyToField(s.allowedNics, store.allowedAdaptorsText);
    loadText(table, "/rvx/networks/discovery", s.discovery);
    loadText(table, "/rvx/groups/send", s.sendGroups);
    loadText(table, "/rvx/groups/recv", s.recvGroups);
    loadInt(table, "/rvx/codec/vqc/quality", s.codecQuality);
    loadText(table, "/rvx/codec/vqc/mode", s.codecMode);
    loadInt(table, "/rvx/multicast/send/enable", s.mcastSendEnable);
    loadText(table, "/rvx/multicast/send/netprefix", s.mcastPrefix);
    loadText(table, "/rvx/multicast/send/netmask", s.mcastMask);
    loadInt(table, "/rvx/multicast/send/ttl", s.mcastTtl);
    loadInt(table, "/rvx/multicast/recv/enable", s.mcastRecvEnable);
    loadText(table, "/rvx/multicast/recv/subnets", s.mcastRecvSubnets);
    loadInt(table, "/rvx/unicast/recv/enable", s.unicastRecvEnable);
    loadInt(table, "/rvx/unicast/send/enable", s.unicastSendEnable);
    loadInt(table, "/rvx/tcp/recv/enable", s.tcpRecvEnable);
    loadInt(table, "/rvx/tcp/send/enable", s.tcpSendEnable);
    loadInt(table, "/rvx/rudp/recv/enable", s.rudpRecvEnable);
    loadInt(table, "/rvx/rudp/send/enable", s.rudpSendEnable);
}

// Loads a settings file into the base document and the settings; false when it cannot be read.
bool loadSettingsFile(AccessSettingsStore& store, const std::string& path, const char* message) {
    std::string text;
    if (!readFilePrefix(path, kSettingsFileLimit, text)) return false;
    std::printf("%s\n", message);
    SettingsTable table;
    if (buildBaseDocument(store, text, table)) fillSettings(store, table);
    return true;
}

void loadDefaultsDocument(AccessSettingsStore& store) {
    std::string text;
    if (!readFilePrefix(store.defaultsFile, kSettingsFileLimit, text)) return;
    SettingsTable table;
    buildBaseDocument(store, text, table);
}

// The member object at `path` below `root`, created on the way. A value that is not an object and
// stands where one is needed is replaced by an empty object, so that saving always succeeds.
json& objectAt(json& root, std::initializer_list<const char*> path) {
    json* node = &root;
    for (const char* key : path) {
        if (!node->is_object()) *node = json::object();
        node = &(*node)[key];
    }
    if (!node->is_object()) *node = json::object();
    return *node;
}

std::string plainText(const char* field) {
    std::string text = withoutCharacters(field, " \"'+\\");
    if (text.size() > kPreparedTextWidth - 1) text.resize(kPreparedTextWidth - 1);
    return text;
}

// a,b is stored as the text "a","b", which the SDK and older readers split into groups.
std::string quotedList(const char* field) {
    std::string quoted = "\"";
    for (const char* c = field; *c; ++c) quoted += (*c == ',') ? std::string("\",\"") : std::string(1, *c);
    return quoted + "\"";
}

json adaptorArray(const char* field) {
    const std::string text = plainText(field);
    json items = json::array();
    if (text.empty()) return items;
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) tokens.push_back(text.substr(start, std::min(comma - start, kAdaptorNameWidth)));
        start = comma + 1;
    }
    const std::size_t itemCount = static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1;
    for (std::size_t i = 0; i < itemCount; ++i) items.push_back(i < tokens.size() ? tokens[i] : std::string());
    return items;
}

void applySettings(json& document, const AccessSettings& s) {
    json& rvx = objectAt(document, {"rvx"});
    objectAt(rvx, {"networks"})["discovery"] = plainText(s.discovery);
    rvx["machinename"] = plainText(s.machineName);
    objectAt(rvx, {"codec", "vqc"})["mode"] = plainText(s.codecMode);
    objectAt(rvx, {"networks"})["ips"] = plainText(s.ips);
    objectAt(rvx, {"multicast", "send"})["netprefix"] = plainText(s.mcastPrefix);
    objectAt(rvx, {"multicast", "send"})["netmask"] = plainText(s.mcastMask);
    objectAt(rvx, {"multicast", "recv"})["subnets"] = plainText(s.mcastRecvSubnets);
    objectAt(rvx, {"codec", "vqc"})["quality"] = s.codecQuality;
    objectAt(rvx, {"groups"})["send"] = quotedList(s.sendGroups);
    objectAt(rvx, {"groups"})["recv"] = quotedList(s.recvGroups);
    const struct {
        const char* transport;
        const char* direction;
        int value;
    } switches[] = {
        {"multicast", "send", s.mcastSendEnable}, {"multicast", "recv", s.mcastRecvEnable},
        {"tcp", "send", s.tcpSendEnable},         {"tcp", "recv", s.tcpRecvEnable},
        {"rudp", "send", s.rudpSendEnable},       {"rudp", "recv", s.rudpRecvEnable},
        {"unicast", "send", s.unicastSendEnable}, {"unicast", "recv", s.unicastRecvEnable},
    };
    for (const auto& entry : switches) objectAt(rvx, {entry.transport, entry.direction})["enable"] = entry.value != 0;
    objectAt(rvx, {"adaptors"})["allowed"] = adaptorArray(s.allowedNics);
}

// What a save killed midway left beside both settings files.
void removeLeftoversOfKilledSaves(const AccessSettingsStore& store) {
    removeStaleTemporaryFiles(legacySettingsPath(store.homeDirectory));
    removeStaleTemporaryFiles(currentSettingsPath(store.homeDirectory));
}

}  // namespace

void userHomeDirectory(char* destination, std::size_t capacity) {
    const char* home = std::getenv("HOME");
    const std::string container = std::string("/Containers/") + kLinkconfigApplicationId;
    if (!home || std::strstr(home, container.c_str())) {
        const passwd* account = ::getpwuid(::getuid());
        home = (account && account->pw_dir) ? account->pw_dir : "";
    }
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

void saveAccessSettings(AccessSettingsStore& store) {
    removeLeftoversOfKilledSaves(store);
    const std::string text = serialiseAccessSettings(store);
    // A file that cannot be written keeps its previous text; the settings keep the new values.
    replaceFileAtomically(legacySettingsPath(store.homeDirectory), text);
    replaceFileAtomically(currentSettingsPath(store.homeDirectory), text);
}
