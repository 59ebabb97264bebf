#include "config/rvx_config.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using rvx::Config;
using rvx::parseConfig;
using Strings = std::vector<std::string>;

std::string hostName() {
    char buffer[256] = {};
    gethostname(buffer, sizeof buffer - 1);
    return buffer;
}

struct ConfigCase {
    const char* title;
    const char* json;
    std::function<void(const Config&)> check;
};

void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.title; }

class ConfigParsing : public testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigParsing, ReadsTheSettingsLinkconfigWrites) {
    GetParam().check(parseConfig(GetParam().json));
}

const ConfigCase kCases[] = {
    {"defaults_for_an_empty_text", "",
     [](const Config& c) {
         EXPECT_EQ(c.machine_name, hostName());
         EXPECT_EQ(c.send_groups, Strings{"public"});
         EXPECT_EQ(c.recv_groups, Strings{"public"});
         EXPECT_TRUE(c.extra_addresses.empty());
         EXPECT_EQ(c.codec_mode, "auto");
         EXPECT_EQ(c.codec_quality, 100);
         EXPECT_FALSE(c.multicast_send_enable);
         EXPECT_TRUE(c.tcp_send_enable);
     }},
    {"broken_json_gives_defaults", R"({"rvx": {"machinename": "studio", )",
     [](const Config& c) { EXPECT_EQ(c.machine_name, hostName()); }},
    {"rvx_not_an_object_gives_defaults", R"({"rvx": "studio"})",
     [](const Config& c) { EXPECT_EQ(c.send_groups, Strings{"public"}); }},
    {"quoted_group_lists",
     R"({"rvx": {"groups": {"send": "\"public\",\"studio\"", "recv": "\"public\""}}})",
     [](const Config& c) {
         EXPECT_EQ(c.send_groups, (Strings{"public", "studio"}));
         EXPECT_EQ(c.recv_groups, Strings{"public"});
     }},
    {"plain_group_lists_with_spaces", R"({"rvx": {"groups": {"send": "news, sport ,", "recv": "a"}}})",
     [](const Config& c) {
         EXPECT_EQ(c.send_groups, (Strings{"news", "sport"}));
         EXPECT_EQ(c.recv_groups, Strings{"a"});
     }},
    {"empty_quoted_group_list_keeps_public", R"({"rvx": {"groups": {"send": "\"\""}}})",
     [](const Config& c) { EXPECT_EQ(c.send_groups, Strings{"public"}); }},
    {"machine_name_networks_and_codec",
     R"({"rvx": {"machinename": "STUDIO-A", "networks": {"ips": "10.0.0.5, host.lan:7960,", "discovery": " 10.0.0.9:7961 "},
                 "codec": {"vqc": {"mode": "lowlatency", "quality": 80}}}})",
     [](const Config& c) {
         EXPECT_EQ(c.machine_name, "STUDIO-A");
         EXPECT_EQ(c.extra_addresses, (Strings{"10.0.0.5", "host.lan:7960"}));
         EXPECT_EQ(c.discovery_server, "10.0.0.9:7961");
         EXPECT_EQ(c.codec_mode, "lowlatency");
         EXPECT_EQ(c.codec_quality, 80);
     }},
    {"numeric_machine_name_is_its_decimal_text", R"({"rvx": {"machinename": 42}})",
     [](const Config& c) { EXPECT_EQ(c.machine_name, "42"); }},
    {"empty_machine_name_is_the_host_name", R"({"rvx": {"machinename": "  "}})",
     [](const Config& c) { EXPECT_EQ(c.machine_name, hostName()); }},
    {"floating_quality_is_rounded_and_bounded",
     R"({"rvx": {"codec": {"vqc": {"quality": 80.5}}}})",
     [](const Config& c) { EXPECT_EQ(c.codec_quality, 81); }},
    {"quality_above_range_is_clamped", R"({"rvx": {"codec": {"vqc": {"quality": 1e9}}}})",
     [](const Config& c) { EXPECT_EQ(c.codec_quality, 100); }},
    {"text_quality_is_ignored", R"({"rvx": {"codec": {"vqc": {"quality": "50"}}}})",
     [](const Config& c) { EXPECT_EQ(c.codec_quality, 100); }},
    {"numeric_enables",
     R"({"rvx": {"multicast": {"send": {"enable": 1}, "recv": {"enable": 0}},
                 "tcp": {"send": {"enable": 0}, "recv": {"enable": 7}},
                 "rudp": {"send": {"enable": false}}, "unicast": {"recv": {"enable": "no"}}}})",
     [](const Config& c) {
         EXPECT_TRUE(c.multicast_send_enable);
         EXPECT_FALSE(c.multicast_recv_enable);
         EXPECT_FALSE(c.tcp_send_enable);
         EXPECT_TRUE(c.tcp_recv_enable);
         EXPECT_FALSE(c.rudp_send_enable);
         EXPECT_TRUE(c.rudp_recv_enable);
         EXPECT_TRUE(c.unicast_recv_enable);
     }},
    {"allowed_adaptors_array", R"({"rvx": {"adaptors": {"allowed": ["eth0", "", " 10.1.2.3 "]}}})",
     [](const Config& c) { EXPECT_EQ(c.allowed_adaptors, (Strings{"eth0", "10.1.2.3"})); }},
    {"empty_allowed_adaptors", R"({"rvx": {"adaptors": {"allowed": []}}})",
     [](const Config& c) { EXPECT_TRUE(c.allowed_adaptors.empty()); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConfigParsing, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.title); });

// loadConfig reads the file below HOME and then RVX_DISCOVERY.
class ConfigLoading : public testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("rvx-config-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(home_ / ".rvx");
        setenv("HOME", home_.c_str(), 1);
        unsetenv("RVX_DISCOVERY");
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    void writeFile(const std::string& text) { std::ofstream(home_ / ".rvx" / "rvx-config.v1.json") << text; }

    std::filesystem::path home_;
};

TEST_F(ConfigLoading, ReadsTheUserFileAndFallsBackToDefaults) {
    EXPECT_EQ(rvx::loadConfig().machine_name, hostName());
    writeFile(R"({"rvx": {"machinename": "edit-bay", "groups": {"recv": "\"news\""}}})");
    Config config = rvx::loadConfig();
    EXPECT_EQ(config.machine_name, "edit-bay");
    EXPECT_EQ(config.recv_groups, Strings{"news"});
    writeFile("not json at all");
    EXPECT_EQ(rvx::loadConfig().recv_groups, Strings{"public"});
}

TEST_F(ConfigLoading, DiscoveryVariableRestrictsMechanisms) {
    setenv("RVX_DISCOVERY", "server, local", 1);
    Config config = rvx::loadConfig();
    EXPECT_TRUE(config.discovery_local);
    EXPECT_TRUE(config.discovery_server_enabled);
    EXPECT_FALSE(config.discovery_dnssd);
    EXPECT_FALSE(config.discovery_addresses);

    unsetenv("RVX_DISCOVERY");
    config = rvx::loadConfig();
    EXPECT_TRUE(config.discovery_local && config.discovery_dnssd && config.discovery_server_enabled &&
                config.discovery_addresses);
}

}  // namespace
