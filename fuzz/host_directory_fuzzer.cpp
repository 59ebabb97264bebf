// The host directory's connections fed any bytes by several clients at once, over socket pairs,
// on a clock of the target's own: a connection is answered only when its first line is a
// complete list request, a client within the limits that sends one in time is always answered,
// and every connection is closed within its deadlines whatever its client does.
//
// Input: one byte choosing the number of clients and the limits, then steps of
// [client byte][length byte][bytes]; a length of 0 ends that client's sending.
#include "discovery/directory_connections.h"
#include "discovery/record_codec.h"

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace rvx::discovery;
using Clock = DirectoryConnections::Clock;

namespace {

const std::string kAnswer = "{\"v\":1,\"op\":\"sources\",\"sources\":[]}\n";

struct Client {
    Socket end;
    std::string sent;
    Clock::time_point lineEndedAt = Clock::time_point::max();  // when its first line feed went out
};

void serve(DirectoryConnections& connections, Clock::time_point now) {
    std::vector<pollfd> fds;
    connections.addPollSet(fds);
    poll(fds.data(), fds.size(), 0);
    connections.handle(fds, 0, now);
}

bool isListRequest(const std::string& sent) {
    const auto end = sent.find('\n');
    if (end == std::string::npos || end > kMaxRequestBytes) return false;
    std::string line = sent.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto message = parseMessage(line);
    return message && messageOp(*message) == "list";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t clientCount = 1 + data[0] % 10;
    DirectoryConnections::Limits limits;
    if (data[0] & 0x80) limits.connections = 3;
    else limits.per_address = 4;  // every socket pair has the same (empty) address
    const bool allAdmitted = clientCount <= std::min(limits.connections, limits.per_address);

    DirectoryConnections connections([](int) { return kAnswer; }, limits);
    const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
    Clock::time_point now = start;
    std::vector<Client> clients(clientCount);
    for (Client& client : clients) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
        client.end = Socket(pair[0]);
        connections.add(Socket(pair[1]), now);
    }

    for (std::size_t at = 1; at + 2 <= size;) {
        Client& client = clients[data[at] % clientCount];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const char* bytes = reinterpret_cast<const char*>(data + at + 2);
        at += 2 + length;
        if (length == 0) {
            shutdown(client.end.fd(), SHUT_WR);
        } else {
            ssize_t written = send(client.end.fd(), bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (written > 0) client.sent.append(bytes, static_cast<std::size_t>(written));
            if (client.lineEndedAt == Clock::time_point::max() && client.sent.find('\n') != std::string::npos)
                client.lineEndedAt = now;
        }
        serve(connections, now);
        now += std::chrono::milliseconds(7);
    }
    // Past both deadlines every connection is gone, answered or not.
    for (int round = 0; round < 30; ++round) {
        serve(connections, now);
        now += std::chrono::milliseconds(100);
    }
    if (connections.size() != 0) std::abort();

    for (Client& client : clients) {
        std::string received;
        char buffer[4096];
        ssize_t got;
        while ((got = recv(client.end.fd(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            received.append(buffer, static_cast<std::size_t>(got));
        const bool request = isListRequest(client.sent);
        if (!received.empty() && (received != kAnswer || !request)) std::abort();
        const bool inTime = client.lineEndedAt < start + limits.request_time;
        if (allAdmitted && request && inTime && received.empty()) std::abort();
    }
    return 0;
}
