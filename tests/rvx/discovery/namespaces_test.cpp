// Discovery between two hosts: two network namespaces joined by a veth pair.
#include "discovery_fixture.h"

#include "network_namespaces.h"
#include "private_system_bus.h"
#include "process_usage.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>

namespace rvx::test {
namespace {

class AcrossHosts : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        hosts_ = std::make_unique<NamespacePair>();
        if (!hosts_->ready()) GTEST_SKIP() << "no network namespaces: " << hosts_->reason();
    }

    // A home and runtime directory of one host, with the given settings file text.
    std::vector<std::string> hostEnvironment(const std::string& host, const std::string& settings,
                                             const std::string& mechanisms) {
        auto home = root_ / host;
        std::filesystem::create_directories(home / ".rvx");
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        std::ofstream(home / ".rvx" / "rvx-config.v1.json") << settings;
        return {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                "RVX_DISCOVERY=" + mechanisms};
    }

    ChildProcess& announce(const NamespacePair::Host& host, const std::vector<std::string>& env,
                           const std::string& name) {
        ChildProcess& sender = hosts_->run(host, {buildPath("tests/discovery_peer"), "announce", name, "6400"}, env);
        EXPECT_TRUE(sender.waitForLine("ready", 20000)) << sender.output();
        return sender;
    }

    // Runs a finder on the host until the source is listed (or gone); its output line.
    std::string find(const NamespacePair::Host& host, const std::vector<std::string>& env, const std::string& name,
                     bool gone = false) {
        std::vector<std::string> argv{buildPath("tests/discovery_peer"), "wait-for", name, "--seconds", "30"};
        if (gone) argv.push_back("--gone");
        ChildProcess& finder = hosts_->run(host, argv, env);
        auto status = finder.wait(60000);
        EXPECT_EQ(status, 0) << finder.output();
        return finder.output();
    }

    // An Avahi daemon where one is installed (or RVX_AVAHI_DAEMON names one): path, or empty.
    static std::string avahiDaemon() {
        const char* named = std::getenv("RVX_AVAHI_DAEMON");
        std::string path = named && *named ? named : "/usr/sbin/avahi-daemon";
        return access(path.c_str(), X_OK) == 0 ? path : std::string();
    }

    // A private system bus and an Avahi daemon on it inside the host's namespace; the daemon runs
    // in a mount namespace of its own, where its run directory is a fresh tmpfs (and, on
    // machines without an "avahi" account, a private copy of the account files has one).
    std::string startAvahi(const NamespacePair::Host& host, const std::string& tag) {
        PrivateSystemBus bus(root_ / ("bus-" + tag));
        ChildProcess& daemon = hosts_->run(host, bus.command());
        EXPECT_TRUE(daemon.waitForLine("unix:", 20000)) << daemon.output();
        const auto dir = root_ / ("avahi-" + tag);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "avahi-daemon.conf")
            << "[server]\nhost-name=rvxtest" << tag << "\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\n"
            << "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        const std::string script =
            "set -e; if ! getent passwd avahi >/dev/null; then "
            "cp /etc/passwd " + (dir / "passwd").string() + "; echo avahi:x:0:0::/:/bin/false >> " +
            (dir / "passwd").string() + "; mount --bind " + (dir / "passwd").string() + " /etc/passwd; "
            "cp /etc/group " + (dir / "group").string() + "; echo avahi:x:0: >> " + (dir / "group").string() +
            "; mount --bind " + (dir / "group").string() + " /etc/group; fi; "
            "mount -t tmpfs none /run; mkdir -p /run/avahi-daemon; exec " + avahiDaemon() +
            " --no-drop-root --no-chroot --no-rlimits --no-proc-title -f " + (dir / "avahi-daemon.conf").string();
        ChildProcess& avahi =
            hosts_->run(host, {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script},
                        {bus.environment()});
        EXPECT_TRUE(avahi.waitForLine("Server startup complete", 30000)) << avahi.output();
        return bus.environment();
    }

    std::unique_ptr<NamespacePair> hosts_;
};

TEST_F(AcrossHosts, ThroughTheDiscoveryServer) {
    const auto& serverHost = hosts_->first();
    const auto& senderHost = hosts_->second();
    ChildProcess& server = hosts_->run(serverHost, {buildPath("bin/rvx-discovery"), "--listen", serverHost.address});
    ASSERT_TRUE(server.waitForLine("listening on", 20000)) << server.output();

    const std::string settings = R"({"rvx": {"networks": {"discovery": ")" + serverHost.address + R"("}}})";
    ChildProcess& sender = announce(senderHost, hostEnvironment("b", settings, "server"), "HOSTB (Camera 1)");
    auto finderEnv = hostEnvironment("a", settings, "server");
    EXPECT_EQ(find(serverHost, finderEnv, "HOSTB (Camera 1)"),
              "found HOSTB (Camera 1)\t" + senderHost.address + ":6400\n");

    sender.signal(SIGKILL);
    EXPECT_EQ(find(serverHost, finderEnv, "HOSTB (Camera 1)", true), "gone HOSTB (Camera 1)\n");
}

// The last "open N" count a discovery_attacker printed.
int openConnections(ChildProcess& attacker) {
    attacker.waitForLine("open", 5000);
    const auto at = attacker.output().rfind("open ");
    return at == std::string::npos ? -1 : std::stoi(attacker.output().substr(at + 5));
}

TEST_F(AcrossHosts, DiscoveryServerKeepsServingWhileAnotherHostFloodsIt) {
    const auto& serverHost = hosts_->first();
    const auto& otherHost = hosts_->second();
    ChildProcess& server = hosts_->run(serverHost, {buildPath("bin/rvx-discovery"), "--listen", serverHost.address});
    ASSERT_TRUE(server.waitForLine("listening on", 20000)) << server.output();
    const long baseline = residentKiB(server.pid());
    // The other host opens far more idle connections than one address may hold.
    ChildProcess& attacker = hosts_->run(otherHost, {buildPath("tests/discovery_attacker"), "idle", serverHost.address,
                                                     "7961", "300", "--once"});
    ASSERT_TRUE(attacker.waitForLine("ready", 20000)) << attacker.output();
    EXPECT_LE(openConnections(attacker), 64);

    // A real sender of that host still gets in, and a finder on the server's host sees it.
    const std::string settings = R"({"rvx": {"networks": {"discovery": ")" + serverHost.address + R"("}}})";
    announce(otherHost, hostEnvironment("b", settings, "server"), "HOSTB (Flooded)");
    EXPECT_EQ(find(serverHost, hostEnvironment("a", settings, "server"), "HOSTB (Flooded)"),
              "found HOSTB (Flooded)\t" + otherHost.address + ":6400\n");
    // Its registration took the place of one more idle connection.
    EXPECT_LE(openConnections(attacker), 63);
    EXPECT_LT(residentKiB(server.pid()) - baseline, 32 * 1024);
}

TEST_F(AcrossHosts, HostDirectoryAnswersWhileSlowClientsHoldIt) {
    const auto& finderHost = hosts_->first();
    const auto& senderHost = hosts_->second();
    announce(senderHost, hostEnvironment("b", "{}", "addresses"), "HOSTB (Besieged)");
    // Clients on the finder's host keep sending list requests a byte at a time.
    ChildProcess& attacker = hosts_->run(finderHost, {buildPath("tests/discovery_attacker"), "trickle", senderHost.address,
                                                      "7960", "50", "--line", "{\"v\":1,\"op\":\"list\"}"});
    ASSERT_TRUE(attacker.waitForLine("ready", 20000)) << attacker.output();
    const std::string settings = R"({"rvx": {"networks": {"ips": ")" + senderHost.address + R"("}}})";
    EXPECT_EQ(find(finderHost, hostEnvironment("a", settings, "addresses"), "HOSTB (Besieged)"),
              "found HOSTB (Besieged)\t" + senderHost.address + ":6400\n");
}

TEST_F(AcrossHosts, ThroughDnssd) {
    if (avahiDaemon().empty()) GTEST_SKIP() << "no avahi-daemon to run inside the namespaces";
    const auto& senderHost = hosts_->first();
    const auto& finderHost = hosts_->second();
    auto senderEnv = hostEnvironment("a", "{}", "dnssd");
    senderEnv.push_back(startAvahi(senderHost, "a"));
    auto finderEnv = hostEnvironment("b", "{}", "dnssd");
    finderEnv.push_back(startAvahi(finderHost, "b"));

    ChildProcess& sender = hosts_->run(
        senderHost, {buildPath("tests/discovery_peer"), "announce", "HOSTA (Over DNS-SD)", "6400", "public", "studio"},
        senderEnv);
    ASSERT_TRUE(sender.waitForLine("ready", 20000)) << sender.output();
    ChildProcess& finder = hosts_->run(finderHost,
                                       {buildPath("tests/discovery_peer"), "wait-for", "HOSTA (Over DNS-SD)",
                                        "--group", "studio", "--seconds", "30"},
                                       finderEnv);
    EXPECT_EQ(finder.wait(60000), 0) << finder.output();
    EXPECT_EQ(finder.output(), "found HOSTA (Over DNS-SD)\t" + senderHost.address + ":6400\n");

    sender.signal(SIGTERM);
    EXPECT_EQ(find(finderHost, finderEnv, "HOSTA (Over DNS-SD)", true), "gone HOSTA (Over DNS-SD)\n");
}

TEST_F(AcrossHosts, ThroughExtraAddresses) {
    const auto& finderHost = hosts_->first();
    const auto& senderHost = hosts_->second();
    // The sender's own namespace has the well-known directory port to itself.
    announce(senderHost, hostEnvironment("b", "{}", "addresses"), "HOSTB (Program)");
    const std::string settings = R"({"rvx": {"networks": {"ips": ")" + senderHost.address + R"("}}})";
    EXPECT_EQ(find(finderHost, hostEnvironment("a", settings, "addresses"), "HOSTB (Program)"),
              "found HOSTB (Program)\t" + senderHost.address + ":6400\n");
}

TEST_F(AcrossHosts, AllowedAdaptorLimitsWhatIsAnnounced) {
    const auto& finderHost = hosts_->first();
    const auto& senderHost = hosts_->second();
    // Only the loopback adaptor is allowed: the sender is not announced on the link.
    announce(senderHost, hostEnvironment("b", R"({"rvx": {"adaptors": {"allowed": ["lo"]}}})", "addresses"),
             "HOSTB (Hidden)");
    const std::string settings = R"({"rvx": {"networks": {"ips": ")" + senderHost.address + R"("}}})";
    ChildProcess& finder = hosts_->run(
        finderHost, {buildPath("tests/discovery_peer"), "wait-for", "HOSTB (Hidden)", "--seconds", "4"},
        hostEnvironment("a", settings, "addresses"));
    EXPECT_EQ(finder.wait(60000), 1) << finder.output();

    // On its own host it is listed at its loopback address.
    EXPECT_EQ(find(senderHost, hostEnvironment("b2", R"({"rvx": {"networks": {"ips": "127.0.0.1"}}})", "addresses"),
                   "HOSTB (Hidden)"),
              "found HOSTB (Hidden)\t127.0.0.1:6400\n");
}

TEST_F(AcrossHosts, SameHostRecordsStayInTheirNamespace) {
    // Both hosts share one runtime directory, as two namespaces of one machine do.
    auto env = hostEnvironment("shared", "{}", "local");
    announce(hosts_->second(), env, "HOSTB (Local)");
    EXPECT_EQ(find(hosts_->second(), env, "HOSTB (Local)"), "found HOSTB (Local)\t127.0.0.1:6400\n");
    ChildProcess& elsewhere = hosts_->run(
        hosts_->first(), {buildPath("tests/discovery_peer"), "wait-for", "HOSTB (Local)", "--seconds", "3"}, env);
    EXPECT_EQ(elsewhere.wait(60000), 1) << elsewhere.output();
}

}  // namespace
}  // namespace rvx::test
