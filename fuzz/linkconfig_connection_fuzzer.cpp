// A whole Linkconfig connection: the server runs once in this process on a loopback port, with a
// temporary HOME, and every input goes to it as one request over a real socket. The first byte
// chooses a header put in right after the request line (none, a foreign Origin, a foreign Host or
// a null Origin); the rest is the request as sent.
//
// Checked on every input: with a foreign header put in, the settings file never changes; a head
// that does not end within the server's head memory is never answered 200; and the server ends
// every connection within its deadline.
#include "core/access_settings.h"
#include "core/settings_api.h"
#include "core/settings_file.h"
#include "core/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

using linkconfig::AccessSettingsStore;
using linkconfig::currentSettingsPath;
using linkconfig::HttpRequest;
using linkconfig::loadAccessSettings;
using linkconfig::settingsRequestHandler;
using linkconfig::startWebServer;
using linkconfig::WebServer;
using linkconfig::WebServerLimits;

constexpr WebServerLimits kLimits{.requestDeadlineSeconds = 2, .inactivitySeconds = 2};
constexpr int kReplyTimeoutMs = 8'000;  // far past the deadline: a reply this late is a finding

constexpr std::string_view kInsertedHeaders[] = {
    "",
    "Origin: https://evil.example\r\n",
    "Host: evil.example\r\n",
    "Origin: null\r\n",
};

struct Fixture {
    AccessSettingsStore store;
    std::string settingsFile;
    int port = -1;
};

Fixture& fixture() {
    static Fixture* instance = [] {
        auto* f = new Fixture;
        char pattern[] = "/tmp/linkconfig-fuzz-XXXXXX";
        const std::string home = ::mkdtemp(pattern);
        std::filesystem::create_directories(home + "/root");
        std::ofstream(home + "/root/index.html") << "<html>index</html>";
        std::ofstream(home + "/root/defaults.json") << R"({"rvx":{"multicast":{"send":{"ttl":1}}}})";
        f->store.homeDirectory = home;
        f->store.defaultsFile = home + "/root/defaults.json";
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();  // the start-up lines would drown the fuzzer's own
        loadAccessSettings(f->store);
        f->settingsFile = currentSettingsPath(home);
        WebServer* server = startWebServer(
            home + "/root", [f](const HttpRequest& request) { return settingsRequestHandler(f->store, request); }, 0,
            "127.0.0.1", kLimits);
        f->port = server->port;
        if (f->port <= 0) std::abort();
        return f;
    }();
    return *instance;
}

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A connection to the server. Loopback ports may all be taken for a moment by closed connections
// of other programs, and libFuzzer's alarm interrupts a connect now and then: both are tried again;
// any other failure means the server is gone.
int connectTo(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return socket;
        const int error = errno;
        ::close(socket);
        if (error == EINTR) continue;
        if (error != EADDRNOTAVAIL) {
            std::fprintf(stderr, "cannot connect to the server: %s\n", std::strerror(error));
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "no loopback port free for 10 s\n");
    std::abort();
}

// Sends the request, ends the sending side and reads the reply until the server closes.
std::string sendAndReadReply(int port, std::string_view request) {
    const int socket = connectTo(port);
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(socket, SHUT_WR);
    std::string reply;
    char buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{socket, POLLIN, 0};
        const int polled = left.count() <= 0 ? 0 : ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;  // libFuzzer's alarm
        if (polled <= 0) {
            std::fprintf(stderr, "the server kept a connection open past its deadline (%zu bytes of reply: %.*s)\n",
                         reply.size(), static_cast<int>(std::min<std::size_t>(reply.size(), 80)), reply.data());
            std::abort();
        }
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    // Reset rather than close: tens of thousands of connections a minute would otherwise fill the
    // loopback ports with closed ones waiting out their time.
    const linger reset{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(socket);
    return reply;
}

// Where the request head ends (after its last line), as the server's HTTP library reads it: lines
// end at a line feed, with or without a carriage return before it; empty lines before the request
// line are skipped; after it, the head ends at the first line that is empty, begins with a NUL
// (the library reads lines as C strings) or, once a header has come, begins with a colon (the
// library takes that as the empty line too). No header after such a line is read by anyone.
// npos when the head does not end.
std::size_t headEnd(std::string_view request) {
    int linesSeen = 0;
    for (std::size_t start = 0; start < request.size();) {
        const std::size_t newline = request.find('\n', start);
        if (newline == std::string_view::npos) return std::string_view::npos;
        const std::string_view line = request.substr(start, newline - start);
        const bool blank = line.empty() || line == "\r" || (linesSeen > 0 && line.front() == '\0') ||
                           (linesSeen >= 2 && line.front() == ':');
        if (blank && linesSeen > 0) return newline + 1;
        linesSeen += !blank;
        start = newline + 1;
    }
    return std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Fixture& f = fixture();
    const std::string_view inserted = kInsertedHeaders[data[0] % std::size(kInsertedHeaders)];
    std::string request(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t firstLineEnd = request.find('\n');
    request.insert(firstLineEnd == std::string::npos ? request.size() : firstLineEnd + 1, inserted);

    const std::string before = fileText(f.settingsFile);
    const std::string reply = sendAndReadReply(f.port, request);

    if (!inserted.empty() && fileText(f.settingsFile) != before) {
        std::fprintf(stderr, "a request with \"%.*s\" changed the settings file\n", static_cast<int>(inserted.size() - 2),
                     inserted.data());
        std::abort();
    }
    const std::size_t end = headEnd(request);
    if ((end == std::string::npos || end > kLimits.headBytes) && reply.starts_with("HTTP/1.1 200")) {
        std::fprintf(stderr, "a head over the limit was answered 200\n");
        std::abort();
    }
    return 0;
}
