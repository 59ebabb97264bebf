// A hostile client of the discovery listeners, run as a process of its own (also inside another
// network namespace): it keeps COUNT connections to HOST:PORT, each doing one kind of harm.
//
//   discovery_attacker KIND HOST PORT COUNT [--from ADDRESS] [--once] [--line TEXT] [--seconds S]
//
//   idle      connects and sends nothing
//   trickle   sends the line one byte every 300 ms
//   endless   sends a line that never ends, 1 KiB every 20 ms
//   huge      sends a 1 MiB line at once
//   deaf      sends the line (by default a subscription) with a tiny receive buffer, pings every
//             2 s and never reads
//   register  registers "ATTACK (N)" with the most and longest groups, pings every 2 s and reads
//             what comes; one connection after another is closed and opened again, so that the
//             list keeps changing
//
// Connections the listener closes are opened again, unless --once. --from binds the connections
// to a local address. Prints "ready" once every connection has been opened, then every 500 ms
// "open N closed M": the connections open now and how many the listener has closed so far. Ends
// after S seconds (default 60).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string kind, host, from, line;
    int port = 0;
    int count = 0;
    bool once = false;
    int seconds = 60;
};

struct Connection {
    int fd = -1;
    int index = 0;
    std::size_t sent = 0;  // bytes of the line sent, for trickle
    Clock::time_point lastSend, lastPing;
};

std::string registration(int index) {
    std::string groups;
    for (int group = 0; group < 32; ++group)
        groups += (group ? ",\"" : "\"") + std::string(60, 'g') + std::to_string(group) + "\"";
    return "{\"v\":1,\"op\":\"register\",\"name\":\"ATTACK (" + std::to_string(index) +
           ")\",\"port\":7000,\"host\":\"\",\"groups\":[" + groups + "]}\n";
}

int openConnection(const Options& options) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (options.kind == "deaf") {
        int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (!options.from.empty()) {
        inet_pton(AF_INET, options.from.c_str(), &address.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::perror("bind");
    }
    address.sin_port = htons(static_cast<uint16_t>(options.port));
    inet_pton(AF_INET, options.host.c_str(), &address.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void sendSome(int fd, const std::string& bytes) { send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }

// Starts the harm of a fresh connection: whatever goes out at once.
void begin(const Options& options, Connection& connection) {
    if (options.kind == "huge") sendSome(connection.fd, std::string(1 << 20, 'x') + "\n");
    if (options.kind == "deaf") sendSome(connection.fd, options.line);
    if (options.kind == "register") sendSome(connection.fd, registration(connection.index));
}

// Goes on with the harm; false when the listener has closed the connection.
bool proceed(const Options& options, Connection& connection, Clock::time_point now) {
    // POLLRDHUP tells the listener's close even while its replies lie unread.
    pollfd wait{connection.fd, POLLIN | POLLRDHUP, 0};
    if (poll(&wait, 1, 0) > 0) {
        if (wait.revents & (POLLRDHUP | POLLHUP | POLLERR)) return false;
        char buffer[65536];
        if (options.kind != "deaf") recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    }
    if (options.kind == "trickle" && connection.sent < options.line.size() && now - connection.lastSend >= std::chrono::milliseconds(300)) {
        sendSome(connection.fd, options.line.substr(connection.sent++, 1));
        connection.lastSend = now;
    }
    if (options.kind == "endless" && now - connection.lastSend >= std::chrono::milliseconds(20)) {
        sendSome(connection.fd, std::string(1024, 'y'));
        connection.lastSend = now;
    }
    if ((options.kind == "deaf" || options.kind == "register") && now - connection.lastPing >= std::chrono::seconds(2)) {
        sendSome(connection.fd, "{\"v\":1,\"op\":\"ping\"}\n");
        connection.lastPing = now;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: discovery_attacker KIND HOST PORT COUNT [options]\n");
        return 2;
    }
    Options options{argv[1], argv[2], "", "{\"v\":1,\"op\":\"subscribe\"}\n", std::atoi(argv[3]), std::atoi(argv[4])};
    for (int i = 5; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--once") options.once = true;
        else if (option == "--from" && i + 1 < argc) options.from = argv[++i];
        else if (option == "--line" && i + 1 < argc) options.line = std::string(argv[++i]) + "\n";
        else if (option == "--seconds" && i + 1 < argc) options.seconds = std::atoi(argv[++i]);
        else return 2;
    }
    std::vector<Connection> connections(static_cast<std::size_t>(options.count));
    int closed = 0;
    auto reopen = [&](Connection& connection) {
        if (connection.fd >= 0) close(connection.fd);
        connection.fd = openConnection(options);
        connection.sent = 0;
        connection.lastSend = connection.lastPing = Clock::now();
        if (connection.fd >= 0) begin(options, connection);
    };
    for (int i = 0; i < options.count; ++i) {
        connections[static_cast<std::size_t>(i)].index = i;
        reopen(connections[static_cast<std::size_t>(i)]);
    }
    std::printf("ready\n");
    std::fflush(stdout);

    const auto end = Clock::now() + std::chrono::seconds(options.seconds);
    auto lastReport = Clock::now();
    std::size_t churned = 0;
    while (Clock::now() < end) {
        const auto now = Clock::now();
        for (Connection& connection : connections) {
            if (connection.fd < 0 || proceed(options, connection, now)) continue;
            ++closed;
            close(connection.fd);
            connection.fd = -1;
            if (!options.once) reopen(connection);
        }
        if (options.kind == "register" && !connections.empty()) reopen(connections[churned++ % connections.size()]);
        if (now - lastReport >= std::chrono::milliseconds(500)) {
            lastReport = now;
            int open = 0;
            for (const Connection& connection : connections) open += connection.fd >= 0;
            std::printf("open %d closed %d\n", open, closed);
            std::fflush(stdout);
        }
        usleep(20000);
    }
    return 0;
}
