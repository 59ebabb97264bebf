/*
 * Runs the real rvx-discovery program as a child process on loopback and checks what its clients
 * see. Announcer and Browser act as the ordinary sender and finder inside the test process, while
 * RawClient and separate discovery_attacker processes send malformed, idle or excessive traffic.
 * The fixture shares the server process, its port and config_ with the tests; the port is known
 * only once the server has printed its listening line, so config_ must be filled in after that and
 * before a client is built from it. Most checks wait for a list to reach a state, since
 * registrations and changes arrive asynchronously.
 */
#include "discovery_fixture.h"

#include "child_process.h"
#include "raw_client.h"
#include "process_usage.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

namespace rvx::test {
namespace {

// A real rvx-discovery process on loopback.
class ServerDiscovery : public DiscoveryTest {
protected:
    // Local discovery is switched off so that a source can reach a browser only through the
    // server. Port 0 lets the system pick a free port, which keeps parallel runs from colliding.
    void SetUp() override {
        DiscoveryTest::SetUp();
        startServer(0);
        config_.discovery_local = false;
        config_.discovery_server_enabled = true;
        config_.discovery_server = "127.0.0.1:" + std::to_string(port_);
    }

    // Starts the server and returns once it listens, with port_ set to the real port. Pass 0 for a
    // free port, or an earlier port_ to come back where existing clients expect the server.
    void startServer(int port) {
        // Released first: a plain assignment would build the new process while the old one could
        // still hold the port.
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
    // Held by pointer so that the test can withdraw this sender midway while the browser stays
    // connected.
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

    // SIGKILL leaves the server no chance to say goodbye, so both clients have to notice the lost
    // connection themselves.
    server_->signal(SIGKILL);
    // The old process must be gone before its port can be bound again.
    ASSERT_TRUE(server_->wait(10000));
    // The same port, because the announcer and browser were configured with it.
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
    // Seven bad lines, then a good one: no JSON, an empty name, port 70000 (above 65535), an op
    // that is a number, version 2, a host with a semicolon, and deeply nested brackets. The last
    // line can only be listed if the server skips the others and keeps the connection open.
    sloppy.send("not json\n{\"v\":1,\"op\":\"register\",\"name\":\"\",\"port\":1,\"host\":\"\",\"groups\":[]}\n"
                "{\"v\":1,\"op\":\"register\",\"name\":\"X\",\"port\":70000,\"host\":\"\",\"groups\":[]}\n"
                "{\"v\":1,\"op\":7}\n{\"v\":2,\"op\":\"register\",\"name\":\"Future\",\"port\":5,\"host\":\"\",\"groups\":[\"public\"]}\n"
                "{\"v\":1,\"op\":\"register\",\"name\":\"Bad host\",\"port\":5,\"host\":\"evil;rm\",\"groups\":[\"public\"]}\n"
                "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]\n"
                "{\"v\":1,\"op\":\"register\",\"name\":\"TESTHOST (Raw)\",\"port\":6106,\"host\":\"\",\"groups\":[\"public\"]}\n");

    Browser browser(config_, true, {}, {});
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (Raw)"); }));
    // One entry means that none of the bad registrations got in.
    EXPECT_EQ(browser.sources().size(), 1u);
}

std::string pingLine() { return "{\"v\":1,\"op\":\"ping\"}\n"; }

// The empty host has the server list the sender at the address its connection came from. The name
// goes in unescaped, so it must not contain quotes or backslashes.
std::string registerLine(const std::string& name, int port) {
    return "{\"v\":1,\"op\":\"register\",\"name\":\"" + name + "\",\"port\":" + std::to_string(port) +
           ",\"host\":\"\",\"groups\":[\"public\"]}\n";
}

// True once the client has its pong (lines before it skipped); false when closed or silent.
bool answersPing(RawClient& client) {
    client.send(pingLine());
    while (auto line = client.readLine(10000))
        if (line->find("\"pong\"") != std::string::npos) return true;
    return false;
}

// Gives an empty string for a name that is not listed, so a wait comparing addresses simply goes
// on.
std::string addressOf(const List& list, const std::string& name) {
    for (const auto& record : list)
        if (record.name == name) return record.address;
    return {};
}

TEST_F(ServerDiscovery, ANameHeldByALiveRegistrationIsNotTakenOver) {
    auto holder = std::make_unique<Announcer>(config_, "TESTHOST (Taken)", std::vector<std::string>{}, 6120);
    Browser browser(config_, true, {}, {});
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (Taken)"); }));

    RawClient rival(port_);
    rival.send(registerLine("TESTHOST (Taken)", 6999));
    ASSERT_TRUE(answersPing(rival));  // the registration before the ping has been handled
    // The list holds the name once, at the holder's address.
    RawClient subscriber(port_);
    subscriber.send("{\"v\":1,\"op\":\"subscribe\"}\n");
    auto list = subscriber.readLine(20000);
    ASSERT_TRUE(list);
    // Equal first and last positions mean the name does not occur twice. They would also be equal
    // if it were missing, which the address check below rules out.
    EXPECT_EQ(list->find("TESTHOST (Taken)"), list->rfind("TESTHOST (Taken)")) << *list;
    EXPECT_NE(list->find("127.0.0.1:6120"), std::string::npos) << *list;

    // Once the holder's connection closes, the waiting registration takes the name, as a
    // restarted sender's new connection does.
    holder.reset();
    EXPECT_TRUE(waitUntil(browser, [](const List& l) { return addressOf(l, "TESTHOST (Taken)") == "127.0.0.1:6999"; }));
}

// Another loopback address stands for another host: the per-address limit counts it apart.
constexpr const char* kOtherHost = "127.0.0.2";
// The tests expect exactly this many survivors, so it has to match the server's own limit.
constexpr int kClientsPerAddress = 64;

// Opens 80 silent connections against a limit of 64, so the 16 oldest must have been closed.
// Connections 16 to 78 answer, which is 63, and the newest makes 64.
TEST_F(ServerDiscovery, IdleConnectionsFromOneAddressGiveWayToNewerOnes) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClientsPerAddress + 16; ++i) clients.push_back(std::make_unique<RawClient>(port_, kOtherHost));
    // The newest is answered: every connection before it has been accepted.
    ASSERT_TRUE(answersPing(*clients.back()));
    // The newest connection has answered already, so the loop leaves it out and the final count
    // adds it back.
    int answered = 0;
    for (std::size_t i = 0; i + 1 < clients.size(); ++i) {
        bool answers = answersPing(*clients[i]);
        answered += answers;
        EXPECT_EQ(answers, i >= 16) << "connection " << i;
    }
    EXPECT_EQ(answered + 1, kClientsPerAddress);
}

// Unlike idle connections, registered ones do not give way: of 70 clients the first 64 stay and
// the last 6 get no answer.
TEST_F(ServerDiscovery, RegisteredConnectionsFromOneAddressAreKeptAndTheNextRefused) {
    std::vector<std::unique_ptr<RawClient>> clients;
    int answered = 0;
    for (int i = 0; i < kClientsPerAddress + 6; ++i) {
        auto& client = clients.emplace_back(std::make_unique<RawClient>(port_, kOtherHost));
        // Every client has its own name and port, so that no registration is held back by a name
        // already taken.
        client->send(registerLine("HOSTC (" + std::to_string(i) + ")", 7000 + i));
        // Waiting for the pong before opening the next connection makes sure that this one already
        // counts as registered.
        answered += answersPing(*client);
    }
    EXPECT_EQ(answered, kClientsPerAddress);
    // Clients from other addresses are still served.
    Announcer real(config_, "TESTHOST (Real)", {}, 6122);
    Browser browser(config_, true, {}, {});
    EXPECT_TRUE(waitUntil(browser, [](const List& l) {
        // The 64 registrations that were kept, plus the real sender.
        return listed(l, "TESTHOST (Real)") && l.size() == kClientsPerAddress + 1;
    }));
}

TEST_F(ServerDiscovery, OutOfDescriptorsTheServerWaitsAndSaysSoOnce) {
    server_.reset();
    // prlimit replaces itself with the server, so the child's pid is the server's own and
    // cpuSeconds below measures the right process.
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/prlimit", "--nofile=24", buildPath("bin/rvx-discovery"), "--listen", "127.0.0.1", "--port", "0"});
    ASSERT_TRUE(server_->waitForLine("listening on 127.0.0.1:", 20000)) << server_->output();
    port_ = std::stoi(server_->output().substr(server_->output().rfind(':') + 1));
    // The new server has a new port, so config_ must follow before any client is made from it.
    config_.discovery_server = "127.0.0.1:" + std::to_string(port_);
    Announcer before(config_, "TESTHOST (Before)", {}, 6123);
    Browser browser(config_, true, {}, {});
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (Before)"); }));

    {
        std::vector<std::unique_ptr<RawClient>> flood;
        // 40 connections exceed the 24 descriptors but stay under the limit of 64 per address, so
        // descriptors are what runs out. The end of this block closes them all.
        for (int i = 0; i < 40; ++i) flood.push_back(std::make_unique<RawClient>(port_));
        ASSERT_TRUE(server_->waitForLine("cannot accept connections", 20000)) << server_->output();
        const double cpuBefore = cpuSeconds(server_->pid());
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // A server spinning on its readable listener would have used the whole 3 s.
        EXPECT_LT(cpuSeconds(server_->pid()) - cpuBefore, 1.5);
        EXPECT_FALSE(server_->waitForLine("cannot accept connections", 100)) << "said more than once";
        // Clients already connected are still served.
        EXPECT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (Before)"); }));
    }
    // With descriptors free again, new clients get in.
    Announcer after(config_, "TESTHOST (After)", {}, 6124);
    EXPECT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (After)"); }));
}

// Hostile clients of one kind, run as a process of their own (see discovery_attacker.cpp).
struct Attackers {
    std::string kind;
    int count;
    // The address the clients connect from. It differs from that of the real clients, so the
    // per-address limit counts the two apart.
    std::string from;
    std::vector<std::string> options = {};
};

std::unique_ptr<ChildProcess> startAttackers(const Attackers& attackers, int port) {
    std::vector<std::string> argv{buildPath("tests/discovery_attacker"), attackers.kind, "127.0.0.1",
                                  std::to_string(port), std::to_string(attackers.count), "--from", attackers.from};
    argv.insert(argv.end(), attackers.options.begin(), attackers.options.end());
    auto process = std::make_unique<ChildProcess>(argv);
    EXPECT_TRUE(process->waitForLine("ready", 20000)) << process->output();
    return process;
}

// The attacker's latest count of connections the listener has closed.
int closedSoFar(ChildProcess& attackers) {
    attackers.waitForLine("closed", 5000);
    const std::string& output = attackers.output();
    // The count is printed repeatedly, so the last one is wanted: "closed 12" and then "closed 40"
    // gives 40. The 7 skips "closed " itself, and -1 stands for no count yet.
    auto at = output.rfind("closed ");
    return at == std::string::npos ? -1 : std::stoi(output.substr(at + 7));
}

struct ServerAttack {
    const char* name;
    // All groups in this list run at the same time.
    std::vector<Attackers> attackers;
    bool dropped;  // the server closes the first attacker's connections while the attack runs
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the raw bytes of the struct.
void PrintTo(const ServerAttack& attack, std::ostream* out) { *out << attack.name; }

class ServerUnderAttack : public ServerDiscovery, public testing::WithParamInterface<ServerAttack> {};

TEST_P(ServerUnderAttack, RealClientsAreServedAndMemoryStaysBounded) {
    Announcer before(config_, "TESTHOST (Before)", {}, 6130);
    // Taken before the hostile clients start, so that the growth measured later is theirs.
    const long baseline = residentKiB(server_->pid());
    // residentKiB gives -1 for a process it cannot read, which would make the comparison below
    // meaningless.
    ASSERT_GT(baseline, 0);
    std::vector<std::unique_ptr<ChildProcess>> attackers;
    for (const Attackers& kind : GetParam().attackers) attackers.push_back(startAttackers(kind, port_));

    long peak = baseline;
    auto sample = [&] { peak = std::max(peak, residentKiB(server_->pid())); };
    // While the attack runs, a new finder sees the sender from before, and a sender that
    // registers now.
    Browser browser(config_, true, {}, {});
    EXPECT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (Before)"); }));
    sample();
    Announcer during(config_, "TESTHOST (During)", {}, 6131);
    EXPECT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (During)"); }));
    // A raw subscriber is answered too.
    RawClient subscriber(port_);
    subscriber.send("{\"v\":1,\"op\":\"subscribe\"}\n");
    auto list = subscriber.readLine(20000);
    ASSERT_TRUE(list);
    EXPECT_NE(list->find("TESTHOST (During)"), std::string::npos);
    // Keeps sampling for another 8 seconds, 16 times 500 ms, to catch memory that grows slowly.
    for (int i = 0; i < 16; ++i) {
        sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_LT(peak - baseline, 64 * 1024) << "KiB resident at most, against " << baseline << " before";
    if (GetParam().dropped) {
        EXPECT_GT(closedSoFar(*attackers.front()), 0);
    }
}

// 200 idle connections exceed the limit of 64 per address; the 50, 20 and 10 clients of the next
// three cases do not, so their connections must be closed for another reason. The deaf subscribers
// and the registering clients use separate addresses, as 60 and 20 together would pass the limit.
INSTANTIATE_TEST_SUITE_P(
    Attacks, ServerUnderAttack,
    testing::Values(ServerAttack{"IdleConnections", {{"idle", 200, kOtherHost}}, true},
                    ServerAttack{"SlowLines", {{"trickle", 50, kOtherHost}}, true},
                    ServerAttack{"LineThatNeverEnds", {{"endless", 20, kOtherHost}}, true},
                    ServerAttack{"HugeLines", {{"huge", 10, kOtherHost}}, true},
                    ServerAttack{"NonReadingSubscribers",
                                 {{"deaf", 60, kOtherHost}, {"register", 20, "127.0.0.3"}}, false},
                    ServerAttack{"RegistrationsComingAndGoing", {{"register", 20, kOtherHost}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RvxDiscoveryProgram, WrongArgumentsPrintOneLineAndFail) {
    // A port above 65535, an unknown option, and a listen address that is none. The last set has a
    // valid port, so that only the address can be at fault.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--port", "99999"},
                                                 std::vector<std::string>{"--frobnicate"},
                                                 std::vector<std::string>{"--listen", "not-an-address", "--port", "0"}}) {
        std::vector<std::string> argv{buildPath("bin/rvx-discovery")};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess program(argv);
        auto status = program.wait(20000);
        // Empty if the program is still running after 20 seconds, as it would be had it accepted
        // the arguments and started serving.
        ASSERT_TRUE(status);
        EXPECT_NE(*status, 0);
        EXPECT_NE(program.output().find("rvx-discovery: "), std::string::npos) << program.output();
    }
}

}  // namespace
}  // namespace rvx::test
