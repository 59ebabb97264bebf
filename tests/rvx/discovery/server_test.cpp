#include "discovery_fixture.h"

#include "child_process.h"
#include "raw_client.h"

#include <signal.h>

namespace rvx::test {
namespace {

// A real rvx-discovery process on loopback.
class ServerDiscovery : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        startServer(0);
        config_.discovery_local = false;
        config_.discovery_server_enabled = true;
        config_.discovery_server = "127.0.0.1:" + std::to_string(port_);
    }

    void startServer(int port) {
        server_.reset();
        server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            buildPath("bin/rvx-discovery"), "--listen", "127.0.0.1", "--port", std::to_string(port)});
        ASSERT_TRUE(server_->waitForLine("listening on 127.0.0.1:", 20000)) << server_->output();
        port_ = std::stoi(server_->output().substr(server_->output().rfind(':') + 1));
    }

    std::unique_ptr<ChildProcess> server_;
    int port_ = 0;
};

TEST_F(ServerDiscovery, FindersGetTheListAndItsChanges) {
    auto first = std::make_unique<Announcer>(config_, "TESTHOST (One)", std::vector<std::string>{}, 6101);
    Browser browser(config_, true, {}, {});
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (One)"); }));
    // A sender on every address is announced at the address the server saw it come from.
    EXPECT_EQ(browser.sources(), (List{{"TESTHOST (One)", "127.0.0.1:6101", {"public"}}}));

    Announcer second(config_, "TESTHOST (Two)", {"public", "studio"}, 6102);
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return l.size() == 2; }));
    first.reset();
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return l.size() == 1; }));
    EXPECT_EQ(browser.sources()[0], (SourceRecord{"TESTHOST (Two)", "127.0.0.1:6102", {"public", "studio"}}));
}

TEST_F(ServerDiscovery, SenderOnChosenAddressIsAnnouncedThere) {
    config_.allowed_adaptors = {"lo"};
    Announcer announcer(config_, "TESTHOST (Chosen)", {}, 6103);
    Browser browser(config_, true, {}, {});
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return l.size() == 1; }));
    EXPECT_EQ(browser.sources()[0].address, "127.0.0.1:6103");
}

TEST_F(ServerDiscovery, BothSidesReconnectAfterTheServerRestarts) {
    Announcer before(config_, "TESTHOST (Before)", {}, 6104);
    Browser browser(config_, true, {}, {});
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return l.size() == 1; }));

    server_->signal(SIGKILL);
    ASSERT_TRUE(server_->wait(10000));
    startServer(port_);

    Announcer after(config_, "TESTHOST (After)", {}, 6105);
    // The old finder sees a registration made after the restart: it has reconnected.
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (After)"); }, 40000));
    // A new finder sees the sender from before the restart: it has registered again.
    Browser fresh(config_, true, {}, {});
    EXPECT_TRUE(waitUntil(fresh, [](const List& l) { return listed(l, "TESTHOST (Before)"); }, 40000));
}

TEST_F(ServerDiscovery, BadClientsAreDroppedAndOthersStillServed) {
    {
        RawClient flood(port_);
        ASSERT_TRUE(flood.connected());
        flood.send(std::string(64 * 1024, 'x'));  // one line far beyond any message
        EXPECT_TRUE(flood.closedByPeer(20000));
    }
    RawClient sloppy(port_);
    ASSERT_TRUE(sloppy.connected());
    sloppy.send("not json\n{\"v\":1,\"op\":\"register\",\"name\":\"\",\"port\":1,\"host\":\"\",\"groups\":[]}\n"
                "{\"v\":1,\"op\":\"register\",\"name\":\"X\",\"port\":70000,\"host\":\"\",\"groups\":[]}\n"
                "{\"v\":1,\"op\":7}\n{\"v\":2,\"op\":\"register\",\"name\":\"Future\",\"port\":5,\"host\":\"\",\"groups\":[\"public\"]}\n"
                "{\"v\":1,\"op\":\"register\",\"name\":\"Bad host\",\"port\":5,\"host\":\"evil;rm\",\"groups\":[\"public\"]}\n"
                "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]\n"
                "{\"v\":1,\"op\":\"register\",\"name\":\"TESTHOST (Raw)\",\"port\":6106,\"host\":\"\",\"groups\":[\"public\"]}\n");

    Browser browser(config_, true, {}, {});
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (Raw)"); }));
    EXPECT_EQ(browser.sources().size(), 1u);
}

TEST(RvxDiscoveryProgram, WrongArgumentsPrintOneLineAndFail) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--port", "99999"},
                                                 std::vector<std::string>{"--frobnicate"},
                                                 std::vector<std::string>{"--listen", "not-an-address", "--port", "0"}}) {
        std::vector<std::string> argv{buildPath("bin/rvx-discovery")};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess program(argv);
        auto status = program.wait(20000);
        ASSERT_TRUE(status);
        EXPECT_NE(*status, 0);
        EXPECT_NE(program.output().find("rvx-discovery: "), std::string::npos) << program.output();
    }
}

}  // namespace
}  // namespace rvx::test
