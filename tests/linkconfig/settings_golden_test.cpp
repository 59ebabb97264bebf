// The settings file byte for byte: for each case, the exact text Linkconfig writes, what it shows
// when it starts again on that file, and what the SDK reads from it, against fixtures in golden/.
// RVX_WRITE_GOLDEN=DIR writes the fixtures into DIR instead of comparing. The defaults document
// delivered with the pages is compared with the one delivered before it was made from the schema.
#include "config/rvx_config.h"
#include "linkconfig_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace {

std::string currentFile(const std::string& home) { return home + "/.rvx/rvx-config.v1.json"; }
std::string legacyFile(const std::string& home) { return home + "/.korvane/rvx-config.v1.json"; }

std::string hostName() {
    char buffer[256] = {};
    gethostname(buffer, sizeof buffer - 1);
    return buffer;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : "|") + item;
    return "[" + text + "]";
}

// Every setting of the SDK's configuration, one per line; the machine's own name is written as a
// placeholder, so that the fixture holds on any machine.
std::string sdkReading(const std::string& fileText) {
    const rvx::Config c = rvx::parseConfig(fileText);
    std::ostringstream out;
    out << "machine_name=" << (c.machine_name == hostName() ? "(host name)" : c.machine_name) << "\n"
        << "send_groups=" << joined(c.send_groups) << "\n"
        << "recv_groups=" << joined(c.recv_groups) << "\n"
        << "extra_addresses=" << joined(c.extra_addresses) << "\n"
        << "discovery_server=" << c.discovery_server << "\n"
        << "codec_mode=" << c.codec_mode << "\n"
        << "codec_quality=" << c.codec_quality << "\n"
        << "allowed_adaptors=" << joined(c.allowed_adaptors) << "\n"
        << "multicast_send_enable=" << c.multicast_send_enable << "\n"
        << "multicast_recv_enable=" << c.multicast_recv_enable << "\n"
        << "unicast_send_enable=" << c.unicast_send_enable << "\n"
        << "unicast_recv_enable=" << c.unicast_recv_enable << "\n"
        << "tcp_send_enable=" << c.tcp_send_enable << "\n"
        << "tcp_recv_enable=" << c.tcp_recv_enable << "\n"
        << "rudp_send_enable=" << c.rudp_send_enable << "\n"
        << "rudp_recv_enable=" << c.rudp_recv_enable << "\n";
    return out.str();
}

std::string fixturePath(const std::string& name) { return std::string(RVX_GOLDEN_DIR) + "/" + name; }

void compareWithFixture(const std::string& name, const std::string& actual) {
    if (const char* target = std::getenv("RVX_WRITE_GOLDEN")) {
        writeWholeFile(std::string(target) + "/" + name, actual);
        return;
    }
    ASSERT_TRUE(pathExists(fixturePath(name))) << name;
    EXPECT_EQ(actual, readWholeFile(fixturePath(name))) << name;
}

// Each case: the file Linkconfig starts on (none: a first start), and what is posted, in order.
struct GoldenCase {
    const char* name;
    const char* startFile;  // nullptr: no settings file
    bool legacy;            // the start file is the legacy copy
    std::vector<std::string> posts;
    friend void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }
};

const char* const kFullForm =
    "<RVX_ACCESS>\n\t<IPS>10.0.0.5, 10.0.0.6:5960</IPS>\n\t<DISCOVERY>10.0.0.1:5959</DISCOVERY>\n"
    "\t<MACHINENAME>Studio B</MACHINENAME>\n\t<SENDGROUPS>news,sport</SENDGROUPS>\n"
    "\t<RECVGROUPS>public,control room</RECVGROUPS>\n\t<MCASTSENDENABLE>1</MCASTSENDENABLE>\n"
    "\t<MCASTPREFIX>239.1.0.0</MCASTPREFIX>\n\t<MCASTMASK>255.255.255.0</MCASTMASK>\n\t<MCASTTTL>5</MCASTTTL>\n"
    "\t<MCASTRECVENABLE>0</MCASTRECVENABLE>\n\t<MCASTRECVSUBNETS>10.1.0.0/16,10.2.0.0/16</MCASTRECVSUBNETS>\n"
    "\t<UNICASTSENDENABLE>1</UNICASTSENDENABLE>\n\t<UNICASTRECVENABLE>0</UNICASTRECVENABLE>\n"
    "\t<TCPSENDENABLE>0</TCPSENDENABLE>\n\t<TCPRECVENABLE>1</TCPRECVENABLE>\n"
    "\t<RUDPSENDENABLE>0</RUDPSENDENABLE>\n\t<RUDPRECVENABLE>0</RUDPRECVENABLE>\n"
    "\t<ALLOWEDNICS>eth0, eth1</ALLOWEDNICS>\n\t<CODECMODE>raw</CODECMODE>\n\t<CODECQUALITY>80</CODECQUALITY>\n"
    "</RVX_ACCESS>\n";

const GoldenCase kGoldenCases[] = {
    // The form as the defaults give it, posted back unchanged.
    {"defaults", nullptr, false, {"(echo)"}},
    {"full_custom", nullptr, false, {kFullForm}},
    // Characters that saving removes or escapes, cut texts, empty list items, missing switches (-1),
    // a base document with unknown keys, a TTL, floats and values that are not objects on saved paths.
    {"odd_values",
     R"({"zeta":[1,2.5,null,"\u00e9"],"rvx":{"codec":"fast","multicast":{"send":{"ttl":9,"extra":"kept"}},)"
     R"("tcp":5,"machinename":"x","adaptors":{"allowed":["old0"]}},"alpha":{"b":false}})",
     false,
     {"<RVX_ACCESS><MACHINENAME>Q \"u\" o't+e\\d &amp; \xC3\xA9t\xC3\xA9</MACHINENAME>"
      "<SENDGROUPS>a b,\"c\",,d\\e</SENDGROUPS><RECVGROUPS></RECVGROUPS>"
      "<IPS> 10.0.0.1 ,host.lan:7960,</IPS><ALLOWEDNICS>eth0,,  ,eth1,</ALLOWEDNICS>"
      "<CODECMODE>low latency</CODECMODE><CODECQUALITY>0</CODECQUALITY><MCASTTTL>3</MCASTTTL>"
      "<TCPSENDENABLE>0</TCPSENDENABLE><UNICASTRECVENABLE>7</UNICASTRECVENABLE></RVX_ACCESS>"}},
    // Texts longer than their fields, one cut inside a character, and bytes that are not UTF-8.
    {"cut_texts", nullptr, false,
     {"<MACHINENAME>" + std::string(254, 'm') + "\xC3\xA9</MACHINENAME><DISCOVERY>srv\xFF:1</DISCOVERY>"
      "<IPS>" + std::string(3000, '1') + "</IPS><ALLOWEDNICS>" + std::string(600, 'e') + "</ALLOWEDNICS>"}},
    // An old copy read from the legacy folder, then a post of one element only.
    {"from_legacy", R"({"rvx":{"machinename":"oldbox","groups":{"send":"\"a\",\"b\""},"codec":{"vqc":{"quality":55.5}}}})",
     true, {"<RVX_ACCESS><MACHINENAME>newbox</MACHINENAME></RVX_ACCESS>"}},
};

class SettingsGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(SettingsGolden, WrittenShownAndReadAsBefore) {
    const GoldenCase& c = GetParam();
    TemporaryDirectory home;
    if (c.startFile) writeWholeFile(c.legacy ? legacyFile(home.path()) : currentFile(home.path()), c.startFile);
    std::string written;
    {
        LinkconfigProcess linkconfig(home.path());
        for (const std::string& post : c.posts) {
            const std::string body = post == "(echo)" ? httpGet(linkconfig.port(), "/getsettings.xml").body : post;
            ASSERT_EQ(httpPost(linkconfig.port(), "/setsettings.xml", body).status, 200);
        }
        written = readWholeFile(currentFile(home.path()));
        EXPECT_EQ(written, readWholeFile(legacyFile(home.path()))) << "both files hold the same text";
    }
    compareWithFixture(std::string(c.name) + ".json", written);
    compareWithFixture(std::string(c.name) + ".sdk", sdkReading(written));

    LinkconfigProcess restarted(home.path());
    compareWithFixture(std::string(c.name) + ".xml", httpGet(restarted.port(), "/getsettings.xml").body);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsGolden, testing::ValuesIn(kGoldenCases),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

// The defaults document the build makes from the schema is the one delivered before, byte for byte.
TEST(SettingsGoldenDefaults, TheDefaultsDocumentIsAsDeliveredBefore) {
    const char* build = std::getenv("RVX_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string generated = std::string(build) + "/resources/webpages/defaults.json";
    ASSERT_TRUE(pathExists(generated));
    EXPECT_EQ(readWholeFile(generated), readWholeFile(fixturePath("defaults_document.json")));
}

}  // namespace
