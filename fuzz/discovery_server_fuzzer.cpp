// The discovery server fed any bytes by several clients over socket pairs, on a clock of the
// target's own, while one well-behaved subscriber takes part: no client's queued output grows
// past its bound, the well-behaved client's pings are always answered, and everything the
// server sends to anyone is a line of its own protocol.
//
// Input: steps of [client byte][length byte][bytes]. A client byte with the high bit set moves
// the clock on by length times 100 ms instead; a length of 0 ends that client's sending.
#include "discovery_server.h"

#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace rvx::discovery;
using Clock = DiscoveryServer::Clock;

namespace {

Clock::time_point virtualNow;

// Takes everything that has arrived on end, where every complete line must be a pong or a list;
// true when a pong was among them.
bool drain(const Socket& end, std::string& pending) {
    char buffer[65536];
    ssize_t got;
    while ((got = recv(end.fd(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0) pending.append(buffer, static_cast<std::size_t>(got));
    bool pong = false;
    for (std::size_t lineEnd; (lineEnd = pending.find('\n')) != std::string::npos; pending.erase(0, lineEnd + 1)) {
        auto message = parseMessage(std::string_view(pending).substr(0, lineEnd));
        if (!message) std::abort();
        const std::string op = messageOp(*message);
        if (op != "pong" && op != "sources") std::abort();
        if (op == "sources" && !messageField(*message, "sources")) std::abort();
        pong = pong || op == "pong";
    }
    return pong;
}

void send(const Socket& end, const std::string& bytes) {
    if (::send(end.fd(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        std::abort();
}

Socket admitPair(DiscoveryServer& server) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    server.admit(Socket(pair[1]));
    return Socket(pair[0]);
}

void serve(DiscoveryServer& server) {
    for (int round = 0; round < 3; ++round) server.serveOnce(-1, 0);
    if (server.largestBacklog() > DiscoveryServer::kMaxOutputBytes) std::abort();
}

// The well-behaved client pings and must hear its pong within a few rounds.
void checkAnswered(DiscoveryServer& server, const Socket& client, std::string& pending) {
    send(client, "{\"v\":1,\"op\":\"ping\"}\n");
    for (int round = 0; round < 10; ++round) {
        serve(server);
        if (drain(client, pending)) return;
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kClients = 4;
    virtualNow = Clock::time_point() + std::chrono::hours(1);
    DiscoveryServer server(Socket(), [] { return virtualNow; });
    std::vector<Socket> clients;
    for (std::size_t i = 0; i < kClients; ++i) clients.push_back(admitPair(server));
    std::vector<std::string> pending(kClients);
    Socket wellBehaved = admitPair(server);
    std::string wellBehavedPending;
    send(wellBehaved, "{\"v\":1,\"op\":\"subscribe\"}\n");
    virtualNow += std::chrono::seconds(4);  // past the grace after a start, so that lists flow

    for (std::size_t at = 0; at + 2 <= size;) {
        const std::uint8_t target = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const char* bytes = reinterpret_cast<const char*>(data + at + 2);
        if (target & 0x80) {
            // At most 10 s at once: the well-behaved client talks more often than that.
            virtualNow += std::chrono::milliseconds(100) * std::min<std::size_t>(data[at + 1], 100);
            at += 2;
            checkAnswered(server, wellBehaved, wellBehavedPending);
            continue;
        }
        at += 2 + length;
        const Socket& client = clients[target % kClients];
        if (length == 0) shutdown(client.fd(), SHUT_WR);
        else ::send(client.fd(), bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        serve(server);
    }
    checkAnswered(server, wellBehaved, wellBehavedPending);
    if (server.clientCount() > kClients + 1) std::abort();
    for (std::size_t i = 0; i < kClients; ++i) drain(clients[i], pending[i]);
    return 0;
}
