#include "discovery_fixture.h"

#include "child_process.h"

#include <signal.h>

#include <algorithm>

namespace rvx::test {
namespace {

class LocalDiscovery : public DiscoveryTest {
protected:
    std::unique_ptr<ChildProcess> announceInChild(const std::string& name, std::vector<std::string> env = {},
                                                  std::vector<std::string> groups = {}) {
        std::vector<std::string> argv{buildPath("tests/discovery_peer"), "announce", name, "5999"};
        argv.insert(argv.end(), groups.begin(), groups.end());
        auto child = std::make_unique<ChildProcess>(argv, env);
        EXPECT_TRUE(child->waitForLine("ready", 20000)) << child->output();
        return child;
    }

    std::size_t recordFiles() {
        auto directory = root_ / "runtime" / "rvx-sources";
        return std::count_if(std::filesystem::directory_iterator(directory), {}, [](const auto& entry) {
            return entry.path().extension() == ".source";
        });
    }
};

TEST_F(LocalDiscovery, SenderIsListedWhileItLives) {
    Browser browser(config_, true, {}, {});
    auto announcer = std::make_unique<Announcer>(config_, "TESTHOST (Bars)", std::vector<std::string>{}, 6001);
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (Bars)"); }));
    EXPECT_EQ(browser.sources(), (List{{"TESTHOST (Bars)", "127.0.0.1:6001", {"public"}}}));

    announcer.reset();
    EXPECT_TRUE(waitUntil(browser, [](const List& l) { return l.empty(); }));
    EXPECT_EQ(recordFiles(), 0u);
}

TEST_F(LocalDiscovery, ListIsSortedAndHoldsEverySender) {
    Announcer b(config_, "TESTHOST (B)", {}, 6002);
    Announcer a(config_, "TESTHOST (A)", {}, 6003);
    Browser browser(config_, true, {}, {});
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return l.size() == 2; }));
    auto list = browser.sources();
    EXPECT_EQ(list[0].name, "TESTHOST (A)");
    EXPECT_EQ(list[1].name, "TESTHOST (B)");
}

// A sender process that ends, normally or by kill -9, leaves the list and leaves no record behind.
class EndingSender : public LocalDiscovery, public testing::WithParamInterface<int> {};

TEST_P(EndingSender, Disappears) {
    Browser browser(config_, true, {}, {});
    auto child = announceInChild("TESTHOST (Ends)");
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (Ends)"); }));

    child->signal(GetParam());
    ASSERT_TRUE(child->wait(10000));
    EXPECT_TRUE(waitUntil(browser, [](const List& l) { return !listed(l, "TESTHOST (Ends)"); }));
    EXPECT_EQ(recordFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSender, testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) { return info.param == SIGKILL ? "Kill9" : "Term"; });

TEST_F(LocalDiscovery, GroupsFilterWhatIsListed) {
    Announcer studio(config_, "TESTHOST (Studio)", {"studio"}, 6004);
    Announcer both(config_, "TESTHOST (Both)", {"public", "studio"}, 6005);
    config_.send_groups = {"news"};
    Announcer byConfig(config_, "TESTHOST (News)", {}, 6006);

    Browser publicOnly(config_, true, {}, {});
    Browser studioGroup(config_, true, {"STUDIO"}, {});
    config_.recv_groups = {"news"};
    Browser newsByConfig(config_, true, {}, {});

    ASSERT_TRUE(waitUntil(studioGroup, [](const List& l) { return l.size() == 2; }));
    ASSERT_TRUE(waitUntil(newsByConfig, [](const List& l) { return l.size() == 1; }));
    ASSERT_TRUE(waitUntil(publicOnly, [](const List& l) { return l.size() == 1; }));
    EXPECT_EQ(publicOnly.sources()[0].name, "TESTHOST (Both)");
    EXPECT_EQ(studioGroup.sources()[0].name, "TESTHOST (Both)");
    EXPECT_EQ(studioGroup.sources()[1].name, "TESTHOST (Studio)");
    EXPECT_EQ(newsByConfig.sources()[0].name, "TESTHOST (News)");
}

TEST_F(LocalDiscovery, DiscoveryVariableTurnsSameHostDiscoveryOff) {
    auto restricted = announceInChild("TESTHOST (Restricted)", {"RVX_DISCOVERY=server"});
    auto open = announceInChild("TESTHOST (Open)");
    Browser browser(config_, true, {}, {});
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (Open)"); }));
    EXPECT_FALSE(listed(browser.sources(), "TESTHOST (Restricted)"));

    setenv("RVX_DISCOVERY", "server", 1);
    Browser restrictedBrowser(loadConfig(), true, {}, {});
    EXPECT_FALSE(restrictedBrowser.waitForChange(1500));
    EXPECT_TRUE(restrictedBrowser.sources().empty());
}

TEST_F(LocalDiscovery, HidingLocalSourcesHidesThisHost) {
    Announcer announcer(config_, "TESTHOST (Here)", {}, 6007);
    Browser all(config_, true, {}, {});
    Browser remoteOnly(config_, false, {}, {});
    ASSERT_TRUE(waitUntil(all, [](const List& l) { return l.size() == 1; }));
    EXPECT_TRUE(remoteOnly.sources().empty());
}

TEST_F(LocalDiscovery, AllowedAdaptorsGiveTheListenAddresses) {
    EXPECT_EQ(discovery::listenAddresses(config_), std::vector<std::string>{"0.0.0.0"});
    config_.allowed_adaptors = {"lo"};
    EXPECT_EQ(discovery::listenAddresses(config_), std::vector<std::string>{"127.0.0.1"});
    config_.allowed_adaptors = {"127.0.0.1", "lo"};
    EXPECT_EQ(discovery::listenAddresses(config_), std::vector<std::string>{"127.0.0.1"});
    config_.allowed_adaptors = {"no-such-adaptor0"};
    EXPECT_EQ(discovery::listenAddresses(config_), std::vector<std::string>{"127.0.0.1"});
}

}  // namespace
}  // namespace rvx::test
