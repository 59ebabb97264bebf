/*
 * Keeps one background worker per usable discovery server, either to register a sender or to
 * follow a server's list for a finder. The configured text is first turned into targets; each
 * worker then loops over converse(), which connects, sends one opening message and exchanges JSON
 * lines until the connection ends, with a pause before the next try. A publication ignores what
 * the server answers, while a watch puts the lists it receives into that server's part of the
 * shared merged lists. Destroying either object stops and joins its workers.
 */
#include "discovery/server_client.h"

#include "config/text_lists.h"
#include "discovery/merged_lists.h"
#include "discovery/socket_io.h"
#include "discovery/worker_thread.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace rvx::discovery {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kConnectTimeoutMs = 2000;
constexpr auto kReconnectInterval = std::chrono::milliseconds(1000);
constexpr auto kPingInterval = std::chrono::milliseconds(5000);
// A server silent for this long (no answer to two pings) is taken as gone.
constexpr auto kSilenceLimit = std::chrono::milliseconds(15000);
// While the server is away, finders keep its last list this long, so that a server restart does
// not make every source vanish for a moment.
constexpr auto kKeepListWhileAway = std::chrono::milliseconds(10000);

// A malformed entry is reported and skipped so that the others still work; if none is left, the
// publication or watch has no workers at all.
std::vector<HostPort> serverTargets(const std::string& servers) {
    std::vector<HostPort> targets;
    for (const std::string& item : splitList(servers)) {
        if (auto target = parseHostPort(item, kDefaultServerPort)) targets.push_back(*target);
        else std::fprintf(stderr, "rvx: ignoring the discovery server \"%s\"\n", item.c_str());
    }
    return targets;
}

// dump() writes on one line and escapes line feeds inside texts, so the one added here can only
// mean the end of the message.
std::string messageLine(json message) {
    message["v"] = kProtocolVersion;
    return message.dump() + "\n";
}

// One connection's life: sends the opening message, then pings and hands every message that
// arrives to the handler until the connection fails or the worker stops.
void converse(WorkerThread& self, const HostPort& server, const std::function<json(int fd)>& opening,
              const std::function<void(const json&)>& handle) {
    Socket connection = connectTo(server, kConnectTimeoutMs, self.stopFd());
    if (!connection.valid()) return;
    // The opening is built after connecting because a registration may name this connection's own
    // local address.
    if (!sendAll(connection.fd(), messageLine(opening(connection.fd())), kConnectTimeoutMs, self.stopFd()))
        return;
    LineReader reader(connection.fd(), kMaxLineBytes);
    auto lastHeard = Clock::now();
    auto lastPing = Clock::now();
    while (!self.stopping()) {
        std::string line;
        auto result = reader.next(line, static_cast<int>(kPingInterval.count()), self.stopFd());
        if (result == LineReader::Result::Line) {
            // Any complete line shows that the server is alive, even one that parseMessage
            // refuses.
            lastHeard = Clock::now();
            if (auto message = parseMessage(line)) handle(*message);
        } else if (result != LineReader::Result::Timeout) {
            return;
        }
        // If the server falls silent at 0 s, the reads time out at about 5, 10 and 15 s: the first
        // two timeouts each send a ping, and once the silence exceeds 15 s the connection is given
        // up.
        if (Clock::now() - lastHeard > kSilenceLimit) return;
        if (Clock::now() - lastPing >= kPingInterval) {
            lastPing = Clock::now();
            if (!sendAll(connection.fd(), messageLine({{"op", "ping"}}), kConnectTimeoutMs, self.stopFd()))
                return;
        }
    }
}

// The address other hosts reach the sender at, as the sender sees it; empty lets the server use
// the address the registration came from.
std::string announcedHost(const SenderEntry& sender, int fd) {
    if (std::any_of(sender.hosts.begin(), sender.hosts.end(), [](const auto& h) { return isAnyAddress(h); }))
        return {};
    // The local end of this connection is an address the server can be reached from, but it is
    // announced only if the sender listens there. Listening on A and B, a connection from B
    // announces B, and one from C falls back to A, the first entry, so the list must not be empty.
    std::string local = localHost(fd);
    if (std::find(sender.hosts.begin(), sender.hosts.end(), local) != sender.hosts.end()) return local;
    return sender.hosts.front();
}

class ServerPublication final : public Publication {
public:
    ServerPublication(std::vector<HostPort> servers, SenderEntry sender) : sender_(std::move(sender)) {
        for (const HostPort& server : servers)
            workers_.push_back(std::make_unique<WorkerThread>([this, server](WorkerThread& self) {
                do {
                    converse(
                        self, server,
                        [this](int fd) {
                            return json{{"op", "register"}, {"name", sender_.name}, {"port", sender_.port},
                                        {"host", announcedHost(sender_, fd)}, {"groups", sender_.groups}};
                        },
                        [](const json&) {});
                } while (self.pause(kReconnectInterval));
            }));
    }

private:
    SenderEntry sender_;
    // Declared last so that the workers are joined before sender_, which they read on each
    // connection, is destroyed.
    std::vector<std::unique_ptr<WorkerThread>> workers_;
};

class ServerWatch final : public Watch {
public:
    ServerWatch(std::vector<HostPort> servers, ListSink sink) : lists_(servers.size(), std::move(sink)) {
        for (std::size_t part = 0; part < servers.size(); ++part)
            workers_.push_back(std::make_unique<WorkerThread>(
                [this, part, server = servers[part]](WorkerThread& self) { follow(self, part, server); }));
    }

private:
    void follow(WorkerThread& self, std::size_t part, const HostPort& server) {
        auto lastConnected = Clock::now();
        bool holdingList = false;
        do {
            converse(
                self, server, [](int) { return json{{"op", "subscribe"}}; },
                [&](const json& message) {
                    // Any parsed message, an answer to a ping included, renews the time from which
                    // the list's age is counted.
                    lastConnected = Clock::now();
                    const json* sources = messageField(message, "sources");
                    if (messageOp(message) != "sources" || !sources) return;
                    lists_.set(part, recordsFromJson(*sources));
                    holdingList = true;
                });
            // Runs only between connections. After a lost connection the list survives the retries
            // until more than 10 s have passed since the last message; after a 15 s silence it is
            // already too old and goes at once. The flag makes the empty list be set once, not on
            // every retry.
            if (holdingList && Clock::now() - lastConnected > kKeepListWhileAway) {
                lists_.set(part, {});
                holdingList = false;
            }
        } while (self.pause(kReconnectInterval));
    }

    MergedLists lists_;
    std::vector<std::unique_ptr<WorkerThread>> workers_;  // last: they stop before lists_ goes
};

}  // namespace

std::unique_ptr<Publication> publishToServers(const std::string& servers, const SenderEntry& sender) {
    return std::make_unique<ServerPublication>(serverTargets(servers), sender);
}

std::unique_ptr<Watch> watchServers(const std::string& servers, ListSink sink) {
    return std::make_unique<ServerWatch>(serverTargets(servers), std::move(sink));
}

}  // namespace rvx::discovery
