// The settings file's schema: each setting that Linkconfig edits and the SDK reads, where it lives
// in the file, how it is stored there, its width in Linkconfig's record and its default. The order
// is that of Linkconfig's RVX_ACCESS document.
#pragma once

#include <cstddef>
#include <string_view>

namespace rvx {

enum class SettingType {
    Text,         // a string
    List,         // a comma list kept as one string: a,b
    QuotedList,   // a comma list stored as the string "a","b"
    AdaptorList,  // a comma list stored as an array of strings
    Switch,       // a truth value stored as a boolean (0 false, anything else true)
    Number,       // an integer
};

constexpr bool isTextual(SettingType type) { return type != SettingType::Switch && type != SettingType::Number; }

struct SettingSchema {
    std::string_view element;      // its element in Linkconfig's RVX_ACCESS document
    std::string_view path;         // its JSON pointer in the settings file
    SettingType type;
    std::size_t width;             // Linkconfig's text field, counting the terminator; 0 for numbers
    std::size_t readWidth;         // Linkconfig reads the file's JSON form of a text with this capacity
    std::string_view textDefault;  // for texts and lists
    int numberDefault;             // for switches and numbers
    bool written;                  // saved by Linkconfig; an unwritten one keeps the file's value
};

inline constexpr SettingSchema kSettingsSchema[] = {
    {"IPS", "/rvx/networks/ips", SettingType::List, 2048, 2048, "", 0, true},
    {"DISCOVERY", "/rvx/networks/discovery", SettingType::Text, 256, 256, "", 0, true},
    {"MACHINENAME", "/rvx/machinename", SettingType::Text, 256, 512, "", 0, true},
    {"SENDGROUPS", "/rvx/groups/send", SettingType::QuotedList, 256, 256, "public", 0, true},
    {"RECVGROUPS", "/rvx/groups/recv", SettingType::QuotedList, 256, 256, "public", 0, true},
    {"MCASTSENDENABLE", "/rvx/multicast/send/enable", SettingType::Switch, 0, 0, "", 0, true},
    {"MCASTPREFIX", "/rvx/multicast/send/netprefix", SettingType::Text, 256, 256, "239.255.0.0", 0, true},
    {"MCASTMASK", "/rvx/multicast/send/netmask", SettingType::Text, 256, 256, "255.255.0.0", 0, true},
    {"MCASTTTL", "/rvx/multicast/send/ttl", SettingType::Number, 0, 0, "", 1, false},
    {"MCASTRECVENABLE", "/rvx/multicast/recv/enable", SettingType::Switch, 0, 0, "", 1, true},
    {"MCASTRECVSUBNETS", "/rvx/multicast/recv/subnets", SettingType::List, 256, 256, "", 0, true},
    {"UNICASTSENDENABLE", "/rvx/unicast/send/enable", SettingType::Switch, 0, 0, "", 1, true},
    {"UNICASTRECVENABLE", "/rvx/unicast/recv/enable", SettingType::Switch, 0, 0, "", 1, true},
    {"TCPSENDENABLE", "/rvx/tcp/send/enable", SettingType::Switch, 0, 0, "", 1, true},
    {"TCPRECVENABLE", "/rvx/tcp/recv/enable", SettingType::Switch, 0, 0, "", 1, true},
    {"RUDPSENDENABLE", "/rvx/rudp/send/enable", SettingType::Switch, 0, 0, "", 1, true},
    {"RUDPRECVENABLE", "/rvx/rudp/recv/enable", SettingType::Switch, 0, 0, "", 1, true},
    // Read from the raw text of the file, because flattening splits the array into one key per item.
    {"ALLOWEDNICS", "/rvx/adaptors/allowed", SettingType::AdaptorList, 512, 0, "", 0, true},
    {"CODECMODE", "/rvx/codec/vqc/mode", SettingType::Text, 256, 256, "auto", 0, true},
    {"CODECQUALITY", "/rvx/codec/vqc/quality", SettingType::Number, 0, 0, "", 100, true},
};

inline constexpr std::size_t kSettingCount = std::size(kSettingsSchema);

// The index of the setting carried by `element`; kSettingCount when there is none.
constexpr std::size_t settingIndex(std::string_view element) {
    for (std::size_t i = 0; i < kSettingCount; ++i)
        if (kSettingsSchema[i].element == element) return i;
    return kSettingCount;
}

// The setting carried by `element`, found when compiling: a name the schema lacks does not compile.
consteval const SettingSchema& setting(std::string_view element) { return kSettingsSchema[settingIndex(element)]; }

}  // namespace rvx
