// DNS-SD where no Avahi daemon runs: both sides carry on without a word. (No Avahi daemon is
// ever started here; a private message bus stands in for the system bus.)
#include "discovery_fixture.h"

#include "child_process.h"
#include "private_system_bus.h"

#include <signal.h>

namespace rvx::test {
namespace {

class DnssdWithoutDaemon : public DiscoveryTest {
protected:
    // Runs a sender and a finder with DNS-SD only and checks they say nothing beyond the
    // sender's "ready", and that the finder finds nothing.
    void expectSilence(const std::string& busEnvironment) {
        std::vector<std::string> env{"RVX_DISCOVERY=dnssd", busEnvironment};
        ChildProcess sender({buildPath("tests/discovery_peer"), "announce", "TESTHOST (Quiet)", "6301"}, env);
        ASSERT_TRUE(sender.waitForLine("ready", 20000)) << sender.output();
        ChildProcess finder({buildPath("tests/discovery_peer"), "wait-for", "TESTHOST (Quiet)", "--seconds", "2"},
                            env);
        EXPECT_EQ(finder.wait(30000), 1);
        EXPECT_EQ(finder.output(), "");
        sender.signal(SIGTERM);
        EXPECT_EQ(sender.wait(10000), 0);
        EXPECT_EQ(sender.output(), "ready\n");
    }
};

TEST_F(DnssdWithoutDaemon, NoSystemBus) {
    expectSilence("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (root_ / "no-bus").string());
}

TEST_F(DnssdWithoutDaemon, BusWithoutAvahi) {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    PrivateSystemBus bus(root_ / "bus");
    ChildProcess daemon(bus.command());
    ASSERT_TRUE(daemon.waitForLine("unix:", 20000)) << daemon.output();
    expectSilence(bus.environment());
}

}  // namespace
}  // namespace rvx::test
