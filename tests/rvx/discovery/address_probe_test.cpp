/*
 * Checks that browsers learn sources by asking host directories at given addresses, and that a
 * directory keeps answering under load. AddressProbing puts a free port into RVX_DIRECTORY_PORT
 * before a test makes announcers, browsers or child processes, so that they meet on it, and turns
 * local discovery off for the finders, so that what they list came from a probe. FakeDirectory
 * stands in for a real directory with canned replies. DirectoryOwner runs the real one in a child
 * process, where its memory, processor time and descriptors can be measured or limited, and
 * queries it directly while other clients load it from 127.0.0.2.
 */
#include "discovery_fixture.h"

#include "child_process.h"
#include "discovery/host_directory.h"
#include "raw_client.h"
#include "process_usage.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

namespace rvx::test {
namespace {

// Binds with port 0, so the kernel picks a free port, which getsockname then reads back. Returns
// -1 on failure and leaves port as it was.
int loopbackListener(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0) return -1;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// A port that was free a moment ago on every address, for the host directory of one test. The
// directory listens on 0.0.0.0, which any socket on the port blocks, whatever its address: a port
// free on 127.0.0.1 alone can be held for a minute by a connection from 127.0.0.2 in TIME_WAIT.
int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // Closed before returning, so that the directory can bind the port itself. The socket never
    // listened or connected, so it leaves no TIME_WAIT behind. A result of 0 means failure, which
    // SetUp checks.
    close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

// Answers every connection with the same bytes, whatever was asked.
class FakeDirectory {
public:
    explicit FakeDirectory(std::string reply) : reply_(std::move(reply)), fd_(loopbackListener(port_)) {
        // Started in the constructor's body, when every member the loop uses has been initialised.
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd wait{fd_, POLLIN, 0};
                // Wakes at least every 100 ms to look at stop_, since a plain accept would block
                // the destructor's join until another client came.
                if (poll(&wait, 1, 100) <= 0) continue;
                int connection = accept(fd_, nullptr, nullptr);
                if (connection < 0) continue;
                // A client may hang up before it has read everything, as with the 8 MiB reply.
                // MSG_NOSIGNAL turns that into a failed send instead of a SIGPIPE that would end
                // the test program.
                send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                close(connection);
            }
        });
    }
    ~FakeDirectory() {
        // The thread is stopped and joined before the descriptor is closed, or it could poll a
        // closed descriptor, or one reused for something else.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    std::string reply_;
    // Must be declared before fd_: members are initialised in this order, and loopbackListener
    // writes the port while fd_ is initialised. Declared later, its own initialiser would reset it
    // to 0.
    int port_ = 0;
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class AddressProbing : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        directoryPort_ = freePort();
        ASSERT_NE(directoryPort_, 0);
        // Set before any announcer, browser or child process exists, so that all of them use this
        // test's port.
        setenv("RVX_DIRECTORY_PORT", std::to_string(directoryPort_).c_str(), 1);
        // Senders keep their same-host records (the directory answers from them); the finders
        // below only probe.
        config_.discovery_addresses = true;
        // Copied after discovery_addresses is set, so finders have probing on too and differ from
        // the senders only in discovery_local.
        finderConfig_ = config_;
        finderConfig_.discovery_local = false;
    }

    int directoryPort_ = 0;
    Config finderConfig_;
};

TEST_F(AddressProbing, HostsAreAskedForTheirSources) {
    Announcer announcer(config_, "TESTHOST (Probed)", {}, 6201);
    Browser byArgument(finderConfig_, true, {}, {"127.0.0.1:" + std::to_string(directoryPort_)});
    // "host" alone means the host's directory port.
    finderConfig_.extra_addresses = {"127.0.0.1"};
    // Has no address among its arguments, so what it lists must come by way of extra_addresses.
    // That entry names no port, so the probe has to use RVX_DIRECTORY_PORT.
    Browser byConfig(finderConfig_, true, {}, {});
    for (Browser* browser : {&byArgument, &byConfig}) {
        ASSERT_TRUE(waitUntil(*browser, [](const List& l) { return !l.empty(); }));
        EXPECT_EQ(browser->sources(), (List{{"TESTHOST (Probed)", "127.0.0.1:6201", {"public"}}}));
    }
}

TEST_F(AddressProbing, AnotherProcessTakesTheDirectoryOverWhenItsOwnerEnds) {
    ChildProcess owner({buildPath("tests/discovery_peer"), "announce", "TESTHOST (Owner)", "6202"});
    // The child must hold the port before the announcer below joins, or this process could become
    // the directory's owner and the takeover would go untested.
    ASSERT_TRUE(owner.waitForLine("ready", 20000)) << owner.output();
    Browser browser(finderConfig_, true, {}, {"127.0.0.1"});
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (Owner)"); }));

    // Joins while the child holds the port; the child answers for it.
    Announcer here(config_, "TESTHOST (Here)", {}, 6203);
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (Here)"); }));

    // SIGKILL leaves the owner no chance to hand over or withdraw its source. The list must shrink
    // to one entry, which needs both the dead source gone and the surviving process answering on
    // the port.
    owner.signal(SIGKILL);
    ASSERT_TRUE(owner.wait(10000));
    EXPECT_TRUE(waitUntil(browser, [](const List& l) {
        return l.size() == 1 && listed(l, "TESTHOST (Here)");
    }));
}

TEST_F(AddressProbing, BadAnswersAreDropped) {
    // The first record is well formed, and those after it are each wrong in their own way: empty
    // name, missing port, host name for an address, groups as text, control character, or not an
    // object. They must be dropped without taking the good one along.
    const std::string good =
        R"j({"v":1,"op":"sources","sources":[{"name":"Fake (Good)","address":"127.0.0.1:5000","groups":["public"]},)j"
        R"j({"name":"","address":"127.0.0.1:5","groups":["public"]},)j"
        R"j({"name":"No port","address":"127.0.0.1","groups":["public"]},)j"
        R"j({"name":"Host name","address":"evil.example:5","groups":["public"]},)j"
        R"j({"name":"Text groups","address":"127.0.0.1:5","groups":"public"},)j"
        R"j({"name":"Control\u0001char","address":"127.0.0.1:5","groups":["public"]},)j"
        R"j(5,null,"x"]})j"
        "\n";
    FakeDirectory mixed(good);
    FakeDirectory garbage("\x01\x02 not json at all\n");
    // 8 MiB with no newline: a line that does not end and, read as JSON, arrays nested without
    // end.
    FakeDirectory endless(std::string(8 << 20, '['));
    // Well formed apart from its version, 2 instead of 1, so listing this source would mean the
    // version was ignored.
    FakeDirectory future(R"j({"v":2,"op":"sources","sources":[{"name":"Fake (Future)","address":"127.0.0.1:5001","groups":["public"]}]})j"
                         "\n");
    FakeDirectory wrongTypes(R"j({"v":1,"op":["sources"],"sources":{"name":"Fake (Object)"}})j"
                             "\n");
    Browser browser(finderConfig_, true, {},
                    {mixed.address(), garbage.address(), endless.address(), future.address(), wrongTypes.address()});
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return !l.empty(); }));
    // A few more rounds of probing change nothing.
    EXPECT_FALSE(browser.waitForChange(3000));
    EXPECT_EQ(browser.sources(), (List{{"Fake (Good)", "127.0.0.1:5000", {"public"}}}));
}

// A sender in another process whose host directory listens on 127.0.0.1 only.
class DirectoryOwner : public AddressProbing {
protected:
    void SetUp() override {
        AddressProbing::SetUp();
        std::filesystem::create_directories(root_ / "home" / ".rvx");
        // Written before the child starts, so that the settings are there when it reads them.
        std::ofstream(root_ / "home" / ".rvx" / "rvx-config.v1.json") << R"({"rvx": {"adaptors": {"allowed": ["lo"]}}})";
        // ownerCommand() is virtual, so the child is started here and not in a constructor, where
        // a derived class's override would not be called.
        owner_ = std::make_unique<ChildProcess>(ownerCommand(), std::vector<std::string>{"RVX_DISCOVERY=addresses"});
        ASSERT_TRUE(owner_->waitForLine("ready", 20000)) << owner_->output();
        // The child's "ready" line does not prove that its directory answers yet, so it is asked
        // up to 40 times with pauses of 250 ms.
        for (int attempt = 0; attempt < 40 && !answered(); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ASSERT_TRUE(answered()) << "the directory never answered";
    }

    virtual std::vector<std::string> ownerCommand() const {
        return {buildPath("tests/discovery_peer"), "announce", "TESTHOST (Directory)", "6300"};
    }

    // One real query, as a finder makes it, with a generous time-out.
    bool answered() {
        auto records = discovery::queryHostDirectory({"127.0.0.1", static_cast<std::uint16_t>(directoryPort_)}, 5000, -1);
        return records && listed(*records, "TESTHOST (Directory)");
    }

    std::unique_ptr<ChildProcess> owner_;
};

// Carries no newline: the test below adds one itself, and the load clients get the text as their
// --line option.
constexpr const char* kListRequest = "{\"v\":1,\"op\":\"list\"}";

TEST_F(DirectoryOwner, KeepsFewConnectionsFromOneAddress) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 40; ++i) clients.push_back(std::make_unique<RawClient>(directoryPort_, "127.0.0.2"));
    // A query from another address is answered after every connection before it was accepted.
    ASSERT_TRUE(answered());
    // From here on this count hides the method answered(), so the query above has to come first.
    int answered = 0;
    // Requests go out only once all 40 connections are open, so the limit is met by connections
    // alone, whatever they ask.
    for (auto& client : clients) client->send(std::string(kListRequest) + "\n");
    for (std::size_t i = 0; i < clients.size(); ++i) {
        auto line = clients[i]->readLine(5000);
        bool answers = line && line->find("TESTHOST (Directory)") != std::string::npos;
        answered += answers;
        // The newest connections are the ones kept: of 40, indices 32 to 39 answer and the 32
        // older ones do not, which gives the eight counted below.
        EXPECT_EQ(answers, i >= 32) << "connection " << i;
    }
    EXPECT_EQ(answered, 8);
}

// The owner can open only a few descriptors beyond the ones it needs for itself.
class DirectoryOwnerShortOfDescriptors : public DirectoryOwner {
protected:
    std::vector<std::string> ownerCommand() const override {
        auto command = DirectoryOwner::ownerCommand();
        // prlimit goes in front and replaces itself with the command after it, so owner_->pid()
        // still names the directory's own process.
        command.insert(command.begin(), {"/usr/bin/prlimit", "--nofile=14"});
        return command;
    }
};

TEST_F(DirectoryOwnerShortOfDescriptors, WaitsInsteadOfSpinningAndStillAnswers) {
    ChildProcess attacker({buildPath("tests/discovery_attacker"), "idle", "127.0.0.1", std::to_string(directoryPort_),
                           "8", "--from", "127.0.0.2"});
    ASSERT_TRUE(attacker.waitForLine("ready", 20000)) << attacker.output();
    // Measuring starts only after the owner has reported the shortage; before that, low processor
    // use would prove nothing.
    ASSERT_TRUE(owner_->waitForLine("cannot accept", 20000)) << owner_->output();
    const auto started = std::chrono::steady_clock::now();
    const double cpuBefore = cpuSeconds(owner_->pid());
    for (int query = 0; query < 4; ++query) EXPECT_TRUE(answered()) << "query " << query;
    // Stretches the measured span even if the four queries return at once. With 0.2 s of queries
    // the span is 1.2 s, and the owner may use less than 0.6 s of processor time.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A directory spinning on its readable listener would use the whole time.
    EXPECT_LT(cpuSeconds(owner_->pid()) - cpuBefore, seconds / 2);
}

// Hostile clients of one kind from another address, run as a process of their own (see
// discovery_attacker.cpp).
struct DirectoryAttack {
    const char* name;
    // Passed to the child as its first argument; it selects how the clients behave. The count
    // follows as text and the options come last.
    std::string kind;
    int count;
    std::vector<std::string> options = {};
};

// Found by GoogleTest through the argument's namespace, so a failing case is printed by name
// instead of as raw bytes.
void PrintTo(const DirectoryAttack& attack, std::ostream* out) { *out << attack.name; }

class DirectoryUnderAttack : public DirectoryOwner, public testing::WithParamInterface<DirectoryAttack> {};

TEST_P(DirectoryUnderAttack, RealQueriesAreAnsweredAndMemoryStaysBounded) {
    // Taken after SetUp has had an answer from the directory and before the clients start, so the
    // growth measured below excludes the owner's own start-up.
    const long baseline = residentKiB(owner_->pid());
    ASSERT_GT(baseline, 0);
    std::vector<std::string> argv{buildPath("tests/discovery_attacker"), GetParam().kind, "127.0.0.1",
                                  std::to_string(directoryPort_), std::to_string(GetParam().count), "--from", "127.0.0.2"};
    argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
    ChildProcess attacker(argv);
    ASSERT_TRUE(attacker.waitForLine("ready", 20000)) << attacker.output();

    long peak = baseline;
    for (int query = 0; query < 10; ++query) {
        EXPECT_TRUE(answered()) << "query " << query;
        // Sampled after each of ten queries, 300 ms apart, so growth over at least three seconds
        // is seen. The limit below, 32 * 1024 KiB, is 32 MiB above the baseline.
        peak = std::max(peak, residentKiB(owner_->pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_LT(peak - baseline, 32 * 1024) << "KiB resident at most, against " << baseline << " before";
    // Every attack ends in closed connections: refused, past a deadline or answered.
    ASSERT_TRUE(attacker.waitForLine("closed", 5000));
    // The child reports how many connections were closed, and none at all is the failure. The
    // newline in the pattern matters for the end of the number: "closed 0" must be the whole
    // count, while "closed 10" does not match.
    EXPECT_EQ(attacker.output().rfind("closed 0\n"), std::string::npos) << attacker.output();
}

// The last argument names the cases after their name field, which must therefore be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Attacks, DirectoryUnderAttack,
                         testing::Values(DirectoryAttack{"SilentConnections", "idle", 100},
                                         DirectoryAttack{"SlowRequests", "trickle", 50, {"--line", kListRequest}},
                                         DirectoryAttack{"LineThatNeverEnds", "endless", 20},
                                         DirectoryAttack{"HugeLines", "huge", 10},
                                         DirectoryAttack{"AnswersNeverRead", "deaf", 50, {"--line", kListRequest}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddressProbing, UnreachableHostListsNothing) {
    // No announcer is made and the port was just released, so the connection finds nobody
    // listening. The browser must stay empty and report no change for three seconds.
    Browser browser(finderConfig_, true, {}, {"127.0.0.1:" + std::to_string(freePort())});
    EXPECT_FALSE(browser.waitForChange(3000));
    EXPECT_TRUE(browser.sources().empty());
}

}  // namespace
}  // namespace rvx::test
