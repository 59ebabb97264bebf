// DNS-SD where no Avahi daemon runs: both sides carry on without a word. (No Avahi daemon is
// ever started here; a private message bus stands in for the system bus.)
#include "discovery_fixture.h"

#include "child_process.h"

#include <signal.h>

#include <fstream>
#include <thread>

namespace rvx::test {
namespace {

class DnssdWithoutDaemon : public DiscoveryTest {
protected:
    // Runs a sender and a finder with DNS-SD only and checks they say nothing beyond the
    // sender's "ready", and that the finder finds nothing.
    void expectSilence(const std::string& busAddress) {
        std::vector<std::string> env{"RVX_DISCOVERY=dnssd", "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress};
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

TEST_F(DnssdWithoutDaemon, NoSystemBus) { expectSilence("unix:path=" + (root_ / "no-bus").string()); }

TEST_F(DnssdWithoutDaemon, BusWithoutAvahi) {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    const auto socket = root_ / "system_bus_socket";
    const auto configFile = root_ / "bus.conf";
    // A bare system-type bus: no service directories, so nothing can be started through it.
    std::ofstream(configFile)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>system</type><listen>unix:path=" << socket.string() << "</listen>"
           "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
           "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
    ChildProcess bus({"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--print-address",
                      "--config-file=" + configFile.string()});
    ASSERT_TRUE(bus.waitForLine("unix:", 20000)) << bus.output();
    expectSilence("unix:path=" + socket.string());
}

}  // namespace
}  // namespace rvx::test
