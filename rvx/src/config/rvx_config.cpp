#include "config/rvx_config.h"

#include "config/text_lists.h"

#include <nlohmann/json.hpp>

#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace rvx {
namespace {

using nlohmann::json;

// Settings files are small; anything larger is not ours and is ignored.
constexpr std::size_t kMaxConfigFileBytes = 2'000'000;

std::string hostName() {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "localhost";
    return buffer;
}

// The member at a path of object keys, or null when any step is missing or not an object.
const json* memberAt(const json& root, std::initializer_list<const char*> path) {
    const json* node = &root;
    for (const char* key : path) {
        if (!node->is_object()) return nullptr;
        auto it = node->find(key);
        if (it == node->end()) return nullptr;
        node = &*it;
    }
    return node;
}

// Text settings: strings as they are; numbers in their decimal form, as Linkconfig shows them.
bool readText(const json& root, std::initializer_list<const char*> path, std::string& out) {
    const json* value = memberAt(root, path);
    if (!value) return false;
    if (value->is_string()) out = value->get<std::string>();
    else if (value->is_number_integer()) out = std::to_string(value->get<long long>());
    else return false;
    return true;
}

// Comma lists may come as one text or as an array of texts.
bool readList(const json& root, std::initializer_list<const char*> path,
              std::vector<std::string>& out) {
    const json* value = memberAt(root, path);
    if (!value) return false;
    if (value->is_string()) {
        out = splitList(value->get<std::string>());
        return true;
    }
    if (!value->is_array()) return false;
    out.clear();
    for (const json& item : *value) {
        if (!item.is_string()) continue;
        for (std::string& part : splitList(item.get<std::string>())) out.push_back(std::move(part));
    }
    return true;
}

// Enables are booleans, but hand-edited files carry 0 and 1 as well.
void readSwitch(const json& root, std::initializer_list<const char*> path, bool& out) {
    const json* value = memberAt(root, path);
    if (!value) return;
    if (value->is_boolean()) out = value->get<bool>();
    else if (value->is_number_integer()) out = value->get<long long>() != 0;
    else if (value->is_number_float()) out = value->get<double>() != 0.0;
}

void readQuality(const json& root, int& out) {
    const json* value = memberAt(root, {"codec", "vqc", "quality"});
    if (!value || !value->is_number()) return;
    double quality = value->get<double>();
    if (!std::isfinite(quality)) return;
    if (quality < 0) quality = 0;
    if (quality > 100) quality = 100;
    out = static_cast<int>(std::lround(quality));
}

void applyDocument(const json& document, Config& config) {
    const json* rvxNode = memberAt(document, {"rvx"});
    if (!rvxNode || !rvxNode->is_object()) return;
    const json& root = *rvxNode;

    std::string machine;
    if (readText(root, {"machinename"}, machine)) {
        machine = trimmed(machine);
        if (!machine.empty()) config.machine_name = machine;
    }
    std::vector<std::string> groups;
    if (readList(root, {"groups", "send"}, groups) && !groups.empty()) config.send_groups = groups;
    if (readList(root, {"groups", "recv"}, groups) && !groups.empty()) config.recv_groups = groups;
    readList(root, {"networks", "ips"}, config.extra_addresses);
    std::string server;
    if (readText(root, {"networks", "discovery"}, server)) config.discovery_server = trimmed(server);

    std::string mode;
    if (readText(root, {"codec", "vqc", "mode"}, mode) && !trimmed(mode).empty())
        config.codec_mode = trimmed(mode);
    readQuality(root, config.codec_quality);
    readList(root, {"adaptors", "allowed"}, config.allowed_adaptors);

    readSwitch(root, {"multicast", "send", "enable"}, config.multicast_send_enable);
    readSwitch(root, {"multicast", "recv", "enable"}, config.multicast_recv_enable);
    readSwitch(root, {"unicast", "send", "enable"}, config.unicast_send_enable);
    readSwitch(root, {"unicast", "recv", "enable"}, config.unicast_recv_enable);
    readSwitch(root, {"tcp", "send", "enable"}, config.tcp_send_enable);
    readSwitch(root, {"tcp", "recv", "enable"}, config.tcp_recv_enable);
    readSwitch(root, {"rudp", "send", "enable"}, config.rudp_send_enable);
    readSwitch(root, {"rudp", "recv", "enable"}, config.rudp_recv_enable);
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

std::string readSmallFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::string text;
    text.resize(kMaxConfigFileBytes + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxConfigFileBytes) {
        std::fprintf(stderr, "rvx: %s is too large, using the default settings\n", path.c_str());
        return {};
    }
    return text;
}

// RVX_DISCOVERY narrows the mechanisms to the ones it names; it never enables one.
void applyDiscoveryRestriction(const char* text, Config& config) {
    if (!text || !*text) return;
    bool local = false, dnssd = false, server = false, addresses = false;
    for (const std::string& word : splitList(text)) {
        if (word == "local") local = true;
        else if (word == "dnssd") dnssd = true;
        else if (word == "server") server = true;
        else if (word == "addresses") addresses = true;
        else std::fprintf(stderr, "rvx: RVX_DISCOVERY names an unknown mechanism \"%s\"\n", word.c_str());
    }
    config.discovery_local = config.discovery_local && local;
    config.discovery_dnssd = config.discovery_dnssd && dnssd;
    config.discovery_server_enabled = config.discovery_server_enabled && server;
    config.discovery_addresses = config.discovery_addresses && addresses;
}

}  // namespace

Config parseConfig(std::string_view json_text) {
    Config config;
    config.machine_name = hostName();
    json document = json::parse(json_text.begin(), json_text.end(), nullptr, false);
    if (!document.is_discarded()) applyDocument(document, config);
    return config;
}

Config loadConfig() {
    std::string text;
    if (std::string home = homeDirectory(); !home.empty())
        text = readSmallFile(home + "/.rvx/rvx-config.v1.json");
    Config config = parseConfig(text);
    applyDiscoveryRestriction(std::getenv("RVX_DISCOVERY"), config);
    return config;
}

}  // namespace rvx
