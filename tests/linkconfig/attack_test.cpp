// Attacks on the real program's web server: while each runs, a real client is still served, the
// program's memory stays bounded, and the settings file stays as it was.
#include "linkconfig_process.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kAttackTime = 3s;
constexpr auto kServedWithin = 5s;  // generous: the machine may be small and busy
constexpr long kExtraMemoryKb = 64 * 1024;

long residentKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

std::string ownHost(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

void sendText(int socket, const std::string& text) { ::send(socket, text.data(), text.size(), MSG_NOSIGNAL); }

bool closedByServer(int socket) {
    pollfd ready{socket, POLLIN, 0};
    char buffer[4096];
    return ::poll(&ready, 1, 0) > 0 && ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
}

// Keeps `count` connections open, each sending the next byte of `text` every `pace`, and opens a
// new one for each the server closes.
void trickle(int port, const std::string& text, int count, std::chrono::milliseconds pace, const std::atomic<bool>& stop) {
    struct Connection {
        int socket = -1;
        std::size_t sent = 0;
    };
    std::vector<Connection> connections(static_cast<std::size_t>(count));
    while (!stop) {
        for (Connection& c : connections) {
            if (c.socket >= 0 && closedByServer(c.socket)) {
                ::close(c.socket);
                c = {};
            }
            if (c.socket < 0) c.socket = connectToLoopback(port);
            if (c.socket >= 0 && c.sent < text.size()) sendText(c.socket, text.substr(c.sent++, 1));
        }
        std::this_thread::sleep_for(pace);
    }
    for (const Connection& c : connections)
        if (c.socket >= 0) ::close(c.socket);
}

// Sends `request` again and again; counts the replies whose status is not `expected` or that carry
// the settings document.
// A pause between repeated requests, so that the closed connections waiting out their time do not
// use up the loopback ports of tests running beside this one.
constexpr auto kRepeatPause = 5ms;

void repeat(int port, const std::string& request, int expected, std::atomic<int>& wrong, const std::atomic<bool>& stop) {
    while (!stop) {
        const HttpResponse reply = sendRawRequest(port, request);
        if (reply.status != expected || reply.body.find("RVX_ACCESS") != std::string::npos) ++wrong;
        std::this_thread::sleep_for(kRepeatPause);
    }
}

struct Attack {
    const char* name;
    // Runs until `stop`; counts in `wrong` every answer the server should not have given.
    std::function<void(int port, std::atomic<int>& wrong, const std::atomic<bool>& stop)> run;
    friend void PrintTo(const Attack& attack, std::ostream* os) { *os << attack.name; }
};

const std::string kEvilForm = "<RVX_ACCESS><MACHINENAME>evil</MACHINENAME></RVX_ACCESS>";

std::string post(const std::string& headers, const std::string& body = kEvilForm) {
    return "POST /setsettings.xml HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

const Attack kAttacks[] = {
    {"SlowHeads",
     [](int port, std::atomic<int>&, const std::atomic<bool>& stop) {
         trickle(port, "GET /getsettings.xml HTTP/1.1\r\n" + ownHost(port) + "X-Slow: " + std::string(5000, 's'), 60,
                 50ms, stop);
     }},
    {"SlowBodies",
     [](int port, std::atomic<int>&, const std::atomic<bool>& stop) {
         const std::string body = kEvilForm + std::string(5000, ' ');
         trickle(port, "POST /setsettings.xml HTTP/1.1\r\n" + ownHost(port) + "Content-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body, 60, 20ms, stop);
     }},
    {"MoreIdleConnectionsThanTheLimit",
     // Each round opens again the connections the server closed to make room: at a pace that does
     // not use up the loopback ports of the machine with closed ones.
     [](int port, std::atomic<int>&, const std::atomic<bool>& stop) { trickle(port, "", 300, 250ms, stop); }},
    {"OversizedDeclaredLength",
     [](int port, std::atomic<int>& wrong, const std::atomic<bool>& stop) {
         repeat(port, "POST /setsettings.xml HTTP/1.1\r\n" + ownHost(port) + "Content-Length: 2000000000\r\n\r\n<x>", 413,
                wrong, stop);
     }},
    {"LongHeadHidingAForeignHost",
     [](int port, std::atomic<int>& wrong, const std::atomic<bool>& stop) {
         repeat(port, "GET /getsettings.xml HTTP/1.1\r\nX-Padding: " + std::string(6000, 'p') + "\r\nHost: evil.example\r\n\r\n",
                431, wrong, stop);
     }},
    {"LongHeadHidingAForeignOrigin",
     [](int port, std::atomic<int>& wrong, const std::atomic<bool>& stop) {
         repeat(port, post(ownHost(port) + "X-Padding: " + std::string(6000, 'p') + "\r\nOrigin: https://evil.example\r\n"),
                431, wrong, stop);
     }},
    {"ForeignOriginPosts",
     [](int port, std::atomic<int>& wrong, const std::atomic<bool>& stop) {
         const std::string own = "http://127.0.0.1:" + std::to_string(port);
         const std::string headers[] = {
             "Origin: https://evil.example\r\n",
             "Origin: null\r\n",
             "Origin: http://127.0.0.1:1\r\n",
             "Origin: " + own + "\r\nOrigin: https://evil.example\r\n",
             "Sec-Fetch-Site: cross-site\r\n",
             "Referer: https://evil.example/page.html\r\n",
         };
         while (!stop)
             for (const std::string& extra : headers) {
                 if (sendRawRequest(port, post(ownHost(port) + extra)).status != 403) ++wrong;
                 std::this_thread::sleep_for(kRepeatPause);
             }
     }},
    {"ForeignOrMissingHosts",
     [](int port, std::atomic<int>& wrong, const std::atomic<bool>& stop) {
         const std::pair<std::string, int> requests[] = {
             {post("Host: evil.example:" + std::to_string(port) + "\r\n"), 403},
             {post(""), 400},
             {post(ownHost(port) + "Host: evil.example\r\n"), 400},
             {"POST /setsettings.xml HTTP/1.1\nHost: evil.example\nContent-Length: " + std::to_string(kEvilForm.size()) +
                  "\n\n" + kEvilForm, 403},
             {"POST /setsettings.xml HTTP/1.1\r\n" + ownHost(port) + " evil.example\r\nContent-Length: " +
                  std::to_string(kEvilForm.size()) + "\r\n\r\n" + kEvilForm, 400},
         };
         while (!stop)
             for (const auto& [request, status] : requests) {
                 if (sendRawRequest(port, request).status != status) ++wrong;
                 std::this_thread::sleep_for(kRepeatPause);
             }
     }},
};

class Attacks : public testing::TestWithParam<Attack> {};

}  // namespace

TEST_P(Attacks, RealClientsAreServedMemoryStaysBoundedAndTheSettingsStay) {
    TemporaryDirectory home;
    LinkconfigProcess linkconfig(home.path());
    const int port = linkconfig.port();
    ASSERT_EQ(httpPost(port, "/setsettings.xml", "<RVX_ACCESS><MACHINENAME>real</MACHINENAME></RVX_ACCESS>").status, 200);
    const std::string settingsFile = home.path() + "/.rvx/rvx-config.v1.json";
    const std::string settingsBefore = readWholeFile(settingsFile);
    const long memoryBefore = residentKb(linkconfig.pid());
    ASSERT_GT(memoryBefore, 0);

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread attacker([&] { GetParam().run(port, wrong, stop); });
    std::this_thread::sleep_for(300ms);
    int served = 0;
    long memoryMost = memoryBefore;
    const auto end = Clock::now() + kAttackTime;
    while (Clock::now() < end) {
        const auto start = Clock::now();
        // The real client comes from another address than the attacker: an address gets its own share
        // of the connections, and within a share the newest connection wins, so a client on the
        // attacker's own address could lose its place to the attacker's next connection.
        const HttpResponse reply = httpGet(port, "/getsettings.xml", "", "127.0.0.2");
        EXPECT_EQ(reply.status, 200);
        EXPECT_NE(reply.body.find("<MACHINENAME>real</MACHINENAME>"), std::string::npos);
        EXPECT_LT(Clock::now() - start, kServedWithin);
        served += reply.status == 200;
        memoryMost = std::max(memoryMost, residentKb(linkconfig.pid()));
        std::this_thread::sleep_for(100ms);
    }
    stop = true;
    attacker.join();

    EXPECT_GE(served, 3);
    EXPECT_EQ(wrong, 0) << "answers the server should not have given";
    EXPECT_LT(memoryMost - memoryBefore, kExtraMemoryKb) << "resident kB before " << memoryBefore << ", at most " << memoryMost;
    EXPECT_EQ(readWholeFile(settingsFile), settingsBefore);
    EXPECT_TRUE(linkconfig.running());
}

INSTANTIATE_TEST_SUITE_P(Cases, Attacks, testing::ValuesIn(kAttacks),
                         [](const testing::TestParamInfo<Attack>& info) { return std::string(info.param.name); });
