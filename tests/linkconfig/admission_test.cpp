// The web server's admission of connections and what it serves, in process through startWebServer
// with small limits, a handler the test controls and a web root of its own.
#include "core/web_server.h"
#include "linkconfig_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using linkconfig::HttpReply;
using linkconfig::HttpRequest;
using linkconfig::startWebServer;
using linkconfig::WebServer;
using linkconfig::WebServerLimits;

// A reply to a real client while an attack runs may take this long on a loaded machine.
constexpr auto kServedWithin = 5s;

// Holds the handler's threads until opened, so that connections stay busy answering.
class Gate {
public:
    void pass() {
        std::unique_lock guard(lock_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait_for(guard, 30s, [this] { return open_; });
    }
    bool waitForWaiting(int count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 10s, [&] { return waiting_ >= count; });
    }
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// A TCP connection to the server from a loopback address of the caller's choice (all of 127/8 is
// local), so that one test can play several peers.
int connectFrom(const char* source, int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(socket, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// True once the server has closed `socket` (end of stream or reset), waiting up to `within`.
bool closedByServer(int socket, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{socket, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) return false;
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) return true;
    }
}

void sendText(int socket, const std::string& text) { ::send(socket, text.data(), text.size(), MSG_NOSIGNAL); }

std::string ownHost(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

// The server with the test's limits and a handler that answers "/slow" only when the gate opens.
struct TestServer {
    explicit TestServer(const WebServerLimits& limits, const std::string& webRoot = "/nonexistent") {
        server = startWebServer(
            webRoot,
            [this](const HttpRequest& request) -> HttpReply {
                if (request.path == "/slow") gate.pass();
                return {.body = "handled " + request.path + (request.body ? " " + *request.body : "")};
            },
            0, "127.0.0.1", limits);
    }
    int port() const { return server->port; }
    Gate gate;
    WebServer* server = nullptr;
};

// Asks for "/ping" and returns the time the reply took, or a huge time when it did not come.
Clock::duration timeToServe(int port) {
    const auto start = Clock::now();
    const HttpResponse reply = httpGet(port, "/ping");
    return reply.status == 200 && reply.body == "handled /ping" ? Clock::now() - start : Clock::duration::max();
}

}  // namespace

TEST(Admission, PastTheLimitWithEveryConnectionBusyANewOneGets503) {
    TestServer test({.connections = 3, .connectionsPerAddress = 3});
    ASSERT_GT(test.port(), 0);
    std::vector<std::thread> busy;
    for (int i = 0; i < 3; ++i) busy.emplace_back([&] { EXPECT_EQ(httpGet(test.port(), "/slow").status, 200); });
    ASSERT_TRUE(test.gate.waitForWaiting(3));

    const HttpResponse refused = httpGet(test.port(), "/ping");
    EXPECT_EQ(refused.status, 503) << refused.raw;
    EXPECT_EQ(refused.headers.at("connection"), "close");

    test.gate.open();
    for (std::thread& client : busy) client.join();
    EXPECT_LT(timeToServe(test.port()), kServedWithin) << "served again once the busy ones are done";
}

TEST(Admission, IdleAndIncompleteConnectionsMakeRoomForANewOne) {
    TestServer test({.connections = 4, .connectionsPerAddress = 4});
    ASSERT_GT(test.port(), 0);
    // Twice the limit: silent ones, half heads, and a head whose body never comes.
    std::vector<int> stalled;
    for (int i = 0; i < 8; ++i) {
        const int socket = connectToLoopback(test.port());
        ASSERT_GE(socket, 0);
        if (i % 3 == 1) sendText(socket, "GET /ping HTTP/1.1\r\nHo");
        if (i % 3 == 2) sendText(socket, "POST /ping HTTP/1.1\r\n" + ownHost(test.port()) + "Content-Length: 10\r\n\r\nab");
        stalled.push_back(socket);
    }
    for (int round = 0; round < 3; ++round) EXPECT_LT(timeToServe(test.port()), kServedWithin) << round;
    EXPECT_TRUE(closedByServer(stalled.front(), 5000ms)) << "the oldest made room";
    int stillOpen = 0;
    for (int socket : stalled) {
        stillOpen += !closedByServer(socket, 50ms);
        ::close(socket);
    }
    EXPECT_LE(stillOpen, 4) << "never more than the limit held";
}

TEST(Admission, OnePeerFillsOnlyItsOwnShare) {
    TestServer test({.connections = 8, .connectionsPerAddress = 4});
    ASSERT_GT(test.port(), 0);
    // Two idle connections of another peer, then a flood from one address.
    const int other[] = {connectFrom("127.0.0.3", test.port()), connectFrom("127.0.0.3", test.port())};
    std::vector<int> flood;
    for (int i = 0; i < 20; ++i) flood.push_back(connectFrom("127.0.0.2", test.port()));
    EXPECT_LT(timeToServe(test.port()), kServedWithin);
    for (int socket : other) {
        ASSERT_GE(socket, 0);
        EXPECT_FALSE(closedByServer(socket, 300ms)) << "the flood made room from its own connections";
        ::close(socket);
    }
    int floodOpen = 0;
    for (int socket : flood) {
        floodOpen += socket >= 0 && !closedByServer(socket, 50ms);
        ::close(socket);
    }
    EXPECT_LE(floodOpen, 4);
}

TEST(Admission, ATricklingRequestIsEndedAtItsDeadline) {
    // The inactivity time-out alone would never end these: each sends a byte well within it.
    TestServer test({.requestDeadlineSeconds = 2, .inactivitySeconds = 30});
    ASSERT_GT(test.port(), 0);
    const std::string head = "GET /ping HTTP/1.1\r\n" + ownHost(test.port()) + "X-Slow: " + std::string(200, 's');
    const std::string body(400, 'b');
    struct Trickle {
        int socket;
        const std::string* text;
        std::size_t sent = 0;
    };
    std::vector<Trickle> trickles;
    for (int i = 0; i < 6; ++i) {
        const int socket = connectToLoopback(test.port());
        // Half of them send a whole head at once, then their body a byte at a time.
        if (i % 2) sendText(socket, "POST /ping HTTP/1.1\r\n" + ownHost(test.port()) + "Content-Length: 400\r\n\r\n");
        trickles.push_back({socket, i % 2 ? &body : &head});
    }
    const auto start = Clock::now();
    bool allClosed = false;
    while (!allClosed && Clock::now() - start < 15s) {
        allClosed = true;
        for (Trickle& t : trickles) {
            if (t.socket < 0) continue;
            if (closedByServer(t.socket, 0ms) || t.sent == t.text->size()) {
                ::close(t.socket);
                t.socket = -1;
                continue;
            }
            allClosed = false;
            sendText(t.socket, t.text->substr(t.sent++, 1));
        }
        EXPECT_LT(timeToServe(test.port()), kServedWithin);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(allClosed);
    for (const Trickle& t : trickles) EXPECT_LT(t.sent, t.text->size()) << "ended before its request was whole";
    EXPECT_LT(Clock::now() - start, 12s) << "well before the inactivity time-out of 30 s";
}

TEST(Admission, OnlyRegularFilesInsideTheRealWebRootAreServed) {
    TemporaryDirectory directory;
    const std::string root = directory.path() + "/root";
    writeWholeFile(root + "/index.html", "index page");
    writeWholeFile(root + "/pictures/dot.png", "png bytes");
    writeWholeFile(directory.path() + "/outside/secret.txt", "secret");
    std::filesystem::create_symlink(directory.path() + "/outside/secret.txt", root + "/secret.txt");
    std::filesystem::create_symlink(directory.path() + "/outside", root + "/out");
    std::filesystem::create_symlink(root + "/index.html", root + "/alias.html");
    // The root itself named through a symbolic link and a dot segment.
    std::filesystem::create_symlink(root, directory.path() + "/linked");
    TestServer test({}, directory.path() + "/linked/../linked");
    ASSERT_GT(test.port(), 0);

    const struct {
        const char* target;
        const char* body;
        const char* type;
    } cases[] = {
        {"/", "index page", "text/html"},
        {"/pictures/dot.png", "png bytes", "image/png"},
        {"/alias.html", "index page", "text/html"},        // a link that stays inside
        {"/secret.txt", "handled /secret.txt", "text/html"},  // a link out is no file: the handler answers
        {"/out/secret.txt", "handled /out/secret.txt", "text/html"},
        {"/%2e%2e/outside/secret.txt", "handled /outside/secret.txt", "text/html"},
        {"/pictures", "", "text/html"},  // a directory: empty, and no type of a file
    };
    for (const auto& c : cases) {
        const HttpResponse reply = httpGet(test.port(), c.target);
        EXPECT_EQ(reply.status, 200) << c.target;
        EXPECT_EQ(reply.body, c.body) << c.target;
        EXPECT_EQ(reply.headers.at("content-type"), c.type) << c.target;
    }
}

TEST(Admission, BodiesReachTheHandlerWholeAndOversizedOnesAreRefused) {
    TestServer test({});
    ASSERT_GT(test.port(), 0);
    EXPECT_EQ(httpPost(test.port(), "/post", "the body").body, "handled /post the body");
    const HttpResponse chunked = sendRawRequest(
        test.port(), "POST /post HTTP/1.1\r\n" + ownHost(test.port()) +
                         "Transfer-Encoding: chunked\r\n\r\n4\r\nthe \r\n4\r\nbody\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.body, "handled /post the body");
    const HttpResponse tooLong = sendRawRequest(
        test.port(), "POST /post HTTP/1.1\r\n" + ownHost(test.port()) + "Content-Length: 1000001\r\n\r\nabc");
    EXPECT_EQ(tooLong.status, 413);
    const std::string chunk = std::string(200'000, 'c');
    std::string stream = "POST /post HTTP/1.1\r\n" + ownHost(test.port()) + "Transfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 6; ++i) stream += "30d40\r\n" + chunk + "\r\n";
    EXPECT_EQ(sendRawRequest(test.port(), stream + "0\r\n\r\n").status, 413) << "no announced length, too long all the same";
}

// The servers these tests start run until the process ends; leaving without static destructors
// keeps their threads from meeting destroyed state.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(status);
}
