#include "discovery_fixture.h"

#include "child_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace rvx::test {
namespace {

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

// A port that was free a moment ago, for the host directory of one test.
int freePort() {
    int port = 0;
    close(loopbackListener(port));
    return port;
}

// Answers every connection with the same bytes, whatever was asked.
class FakeDirectory {
public:
    explicit FakeDirectory(std::string reply) : reply_(std::move(reply)), fd_(loopbackListener(port_)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd wait{fd_, POLLIN, 0};
                if (poll(&wait, 1, 100) <= 0) continue;
                int connection = accept(fd_, nullptr, nullptr);
                if (connection < 0) continue;
                send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                close(connection);
            }
        });
    }
    ~FakeDirectory() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    std::string reply_;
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
        setenv("RVX_DIRECTORY_PORT", std::to_string(directoryPort_).c_str(), 1);
        // Senders keep their same-host records (the directory answers from them); the finders
        // below only probe.
        config_.discovery_addresses = true;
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
    Browser byConfig(finderConfig_, true, {}, {});
    for (Browser* browser : {&byArgument, &byConfig}) {
        ASSERT_TRUE(waitUntil(*browser, [](const List& l) { return !l.empty(); }));
        EXPECT_EQ(browser->sources(), (List{{"TESTHOST (Probed)", "127.0.0.1:6201", {"public"}}}));
    }
}

TEST_F(AddressProbing, AnotherProcessTakesTheDirectoryOverWhenItsOwnerEnds) {
    ChildProcess owner({buildPath("tests/discovery_peer"), "announce", "TESTHOST (Owner)", "6202"});
    ASSERT_TRUE(owner.waitForLine("ready", 20000)) << owner.output();
    Browser browser(finderConfig_, true, {}, {"127.0.0.1"});
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (Owner)"); }));

    // Joins while the child holds the port; the child answers for it.
    Announcer here(config_, "TESTHOST (Here)", {}, 6203);
    ASSERT_TRUE(waitUntil(browser, [](const List& l) { return listed(l, "TESTHOST (Here)"); }));

    owner.signal(SIGKILL);
    ASSERT_TRUE(owner.wait(10000));
    EXPECT_TRUE(waitUntil(browser, [](const List& l) {
        return l.size() == 1 && listed(l, "TESTHOST (Here)");
    }));
}

TEST_F(AddressProbing, BadAnswersAreDropped) {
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
    FakeDirectory endless(std::string(8 << 20, '['));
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

TEST_F(AddressProbing, UnreachableHostListsNothing) {
    Browser browser(finderConfig_, true, {}, {"127.0.0.1:" + std::to_string(freePort())});
    EXPECT_FALSE(browser.waitForChange(3000));
    EXPECT_TRUE(browser.sources().empty());
}

}  // namespace
}  // namespace rvx::test
