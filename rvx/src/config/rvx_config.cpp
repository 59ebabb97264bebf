/*
 * Builds the Config from three layers: the schema's defaults, the settings found in the user's
 * JSON file, and the restriction in RVX_DISCOVERY. The schema drives the middle layer: for each of
 * its settings the value is looked up by path, the setting's type picks a reader, and a table from
 * element name to member pointer says where the result goes. Readers leave the target alone when
 * the value is of a kind they do not take, so a bad entry costs only itself. Failures along the
 * way end in defaults rather than in an error for the caller.
 */
#include "config/rvx_config.h"

#include "common/home_directory.h"
#include "common/small_file.h"
#include "config/settings_document.h"
#include "config/text_lists.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace rvx {
namespace {

using nlohmann::json;

// Settings files are small; anything larger is not ours and is ignored.
constexpr std::size_t kMaxConfigFileBytes = 2'000'000;

std::string hostName() {
    // gethostname may leave a truncated name without a terminator; the zeroed buffer and the
    // length one short of it keep the last byte zero.
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "localhost";
    return buffer;
}

// Text settings: strings as they are; numbers in their decimal form, as Linkconfig shows them.
bool readText(const json& value, std::string& out) {
    if (value.is_string()) out = value.get<std::string>();
    else if (value.is_number_integer()) out = std::to_string(value.get<long long>());
    else return false;
    return true;
}

// Comma lists may come as one text or as an array of texts.
bool readList(const json& value, std::vector<std::string>& out) {
    if (value.is_string()) {
        out = splitList(value.get<std::string>());
        return true;
    }
    if (!value.is_array()) return false;
    out.clear();
    for (const json& item : value) {
        // An item that is not text is passed over without rejecting the rest. Items may hold
        // commas themselves, so ["a,b", 7, "c"] gives a, b and c.
        if (!item.is_string()) continue;
        for (std::string& part : splitList(item.get<std::string>())) out.push_back(std::move(part));
    }
    return true;
}

// Switches are booleans, but hand-edited files carry 0 and 1 as well.
void readSwitch(const json& value, bool& out) {
    if (value.is_boolean()) out = value.get<bool>();
    else if (value.is_number_integer()) out = value.get<long long>() != 0;
    else if (value.is_number_float()) out = value.get<double>() != 0.0;
}

// Numbers rounded and kept on their scale.
struct NumberRange {
    // Both ends are inclusive.
    double low, high;
};
void readNumber(const json& value, NumberRange range, int& out) {
    if (!value.is_number()) return;
    const double number = value.get<double>();
    // Clamping comes before rounding so that the result fits an int: on a scale of 0 to 100, 1e12
    // becomes 100 and 74.6 becomes 75.
    if (std::isfinite(number)) out = static_cast<int>(std::lround(std::clamp(number, range.low, range.high)));
}

// The members of Config that settings of the schema fill, named by their elements.
constexpr std::pair<std::string_view, std::string Config::*> kTextMembers[] = {
    {"MACHINENAME", &Config::machine_name},
    {"DISCOVERY", &Config::discovery_server},
    {"CODECMODE", &Config::codec_mode},
    {"MCASTPREFIX", &Config::multicast_prefix},
    {"MCASTMASK", &Config::multicast_mask},
};
constexpr std::pair<std::string_view, std::vector<std::string> Config::*> kListMembers[] = {
    {"SENDGROUPS", &Config::send_groups},
    {"RECVGROUPS", &Config::recv_groups},
    {"IPS", &Config::extra_addresses},
    {"ALLOWEDNICS", &Config::allowed_adaptors},
    {"MCASTRECVSUBNETS", &Config::multicast_recv_subnets},
};
constexpr std::pair<std::string_view, bool Config::*> kSwitchMembers[] = {
    {"MCASTSENDENABLE", &Config::multicast_send_enable},
    {"MCASTRECVENABLE", &Config::multicast_recv_enable},
    {"UNICASTSENDENABLE", &Config::unicast_send_enable},
    {"UNICASTRECVENABLE", &Config::unicast_recv_enable},
    {"TCPSENDENABLE", &Config::tcp_send_enable},
    {"TCPRECVENABLE", &Config::tcp_recv_enable},
    {"RUDPSENDENABLE", &Config::rudp_send_enable},
    {"RUDPRECVENABLE", &Config::rudp_recv_enable},
};
constexpr std::pair<std::string_view, int Config::*> kNumberMembers[] = {
    {"CODECQUALITY", &Config::codec_quality},
    {"MCASTTTL", &Config::multicast_ttl},
};
// The codec's quality scale; a multicast TTL of 1 stays on the link, 255 is the field's largest.
constexpr NumberRange rangeOf(std::string_view element) {
    // Any element other than MCASTTTL gets 0 to 100, so a new entry in kNumberMembers with another
    // scale needs its own case here.
    return element == "MCASTTTL" ? NumberRange{1, 255} : NumberRange{0, 100};
}

template <typename Member, std::size_t N>
constexpr Member memberFor(const std::pair<std::string_view, Member> (&members)[N], std::string_view element) {
    for (const auto& [name, member] : members)
        if (name == element) return member;
    // A null member pointer tells applySetting that no member of Config takes this setting, which
    // it then ignores.
    return nullptr;
}

// Every member is filled from a setting of the schema whose type suits it.
template <typename Member, std::size_t N>
constexpr bool boundToSchema(const std::pair<std::string_view, Member> (&members)[N], bool (*suits)(SettingType)) {
    for (const auto& [name, member] : members)
        if (settingIndex(name) == kSettingCount || !suits(kSettingsSchema[settingIndex(name)].type)) return false;
    return true;
}
// A misspelt element or a member of the wrong type stops the build here; at run time the setting
// would just be ignored.
static_assert(boundToSchema(kTextMembers, [](SettingType t) { return t == SettingType::Text; }));
static_assert(boundToSchema(kListMembers, [](SettingType t) {
    // The three list types differ in how they are stored, but readList takes both text and arrays,
    // so one table serves them all.
    return t == SettingType::List || t == SettingType::QuotedList || t == SettingType::AdaptorList;
}));
static_assert(boundToSchema(kSwitchMembers, [](SettingType t) { return t == SettingType::Switch; }));
static_assert(boundToSchema(kNumberMembers, [](SettingType t) { return t == SettingType::Number; }));

// A setting that is missing, of a kind its reader does not take, or empty keeps its default.
void applySetting(const SettingSchema& setting, const json& value, Config& config) {
    switch (setting.type) {
    case SettingType::Text:
        if (auto member = memberFor(kTextMembers, setting.element)) {
            std::string text;
            // The text is read into a local first, so that a value of blanks alone does not wipe
            // out the default.
            if (readText(value, text) && !trimmed(text).empty()) config.*member = trimmed(text);
        }
        break;
    case SettingType::List:
    case SettingType::QuotedList:
    case SettingType::AdaptorList:
        if (auto member = memberFor(kListMembers, setting.element)) {
            std::vector<std::string> items;
            // The member is replaced as a whole: a list in the file is not added to the default
            // one.
            if (readList(value, items) && !items.empty()) config.*member = std::move(items);
        }
        break;
    case SettingType::Switch:
        if (auto member = memberFor(kSwitchMembers, setting.element)) readSwitch(value, config.*member);
        break;
    case SettingType::Number:
        if (auto member = memberFor(kNumberMembers, setting.element))
            readNumber(value, rangeOf(setting.element), config.*member);
        break;
    }
}

void applyDocument(const json& document, Config& config) {
    // The loop runs over the schema and not over the document, so members of the file that the
    // schema does not know have no effect.
    for (const SettingSchema& setting : kSettingsSchema)
        if (const json* value = valueAt(document, setting.path)) applySetting(setting, *value, config);
}

// RVX_DISCOVERY narrows the mechanisms to the ones it names; it never enables one.
void applyDiscoveryRestriction(const char* text, Config& config) {
    // An unset or empty variable means no restriction, not an empty set of mechanisms.
    if (!text || !*text) return;
    bool local = false, dnssd = false, server = false, addresses = false;
    for (const std::string& word : splitList(text)) {
        if (word == "local") local = true;
        else if (word == "dnssd") dnssd = true;
        else if (word == "server") server = true;
        else if (word == "addresses") addresses = true;
        else std::fprintf(stderr, "rvx: RVX_DISCOVERY names an unknown mechanism \"%s\"\n", word.c_str());
    }
    // With "local,server" the dnssd and addresses flags go false and the other two keep their
    // value. A text of unknown words alone turns off all four.
    config.discovery_local = config.discovery_local && local;
    config.discovery_dnssd = config.discovery_dnssd && dnssd;
    config.discovery_server_enabled = config.discovery_server_enabled && server;
    config.discovery_addresses = config.discovery_addresses && addresses;
}

}  // namespace

Config parseConfig(std::string_view json_text) {
    Config config;
    // Set before the document is applied, so that a MACHINENAME in the file replaces the host
    // name.
    config.machine_name = hostName();
    // The last argument turns exceptions off: text that does not parse, the empty text included,
    // yields a discarded value and the defaults stay.
    json document = json::parse(json_text.begin(), json_text.end(), nullptr, false);
    if (!document.is_discarded()) applyDocument(document, config);
    return config;
}

Config loadConfig() {
    // Stays empty when there is no home directory; parseConfig then returns the defaults.
    std::string text;
    if (const std::string home = common::homeDirectory(); !home.empty()) {
        const std::string path = home + "/.rvx/rvx-config.v1.json";
        common::SmallFile file = common::readSmallFile(path, kMaxConfigFileBytes);
        if (file.outcome == common::SmallFile::Outcome::TooLarge)
            std::fprintf(stderr, "rvx: %s is too large, using the default settings\n", path.c_str());
        text = std::move(file.text);
    }
    Config config = parseConfig(text);
    // Comes last, as it can only switch off flags that the Config already has on. parseConfig by
    // itself does not look at the environment.
    applyDiscoveryRestriction(std::getenv("RVX_DISCOVERY"), config);
    return config;
}

}  // namespace rvx
