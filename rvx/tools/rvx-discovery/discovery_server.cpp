#include "discovery_server.h"

#include "discovery/net_address.h"
#include "discovery/record_codec.h"
#include "log/limited_line.h"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

namespace rvx::discovery {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxClients = 1024;
// A host runs a connection per sender and per finder; more than this from one address is not a
// host's worth of programs.
constexpr std::size_t kMaxClientsPerAddress = 64;
// Clients ping every few seconds; one silent for this long is gone, and so is one that has
// taken none of its replies for as long.
constexpr auto kIdleLimit = std::chrono::seconds(30);
// A line is sent whole at once; one unfinished this long after its first byte never will be.
constexpr auto kLineDeadline = std::chrono::seconds(5);
// After a restart, senders get a moment to register again before finders are sent a list, so
// that no source seems to vanish.
constexpr auto kRegistrationGrace = std::chrono::seconds(3);
// Out of descriptors, the listener stays readable: it is left alone for this long.
constexpr auto kAcceptPause = std::chrono::seconds(1);
// Accepted per round, so that a flood of connections cannot hold the loop.
constexpr int kAcceptsPerRound = 64;

const std::shared_ptr<const std::string> kPong =
    std::make_shared<const std::string>(json{{"v", kProtocolVersion}, {"op", "pong"}}.dump() + "\n");

}  // namespace

DiscoveryServer::DiscoveryServer(Socket listener, std::function<Clock::time_point()> clock)
    : listener_(std::move(listener)), clock_(std::move(clock)), started_(clock_()) {}

void DiscoveryServer::run(int stop_fd) {
    while (serveOnce(stop_fd, 1000)) {
    }
}

bool DiscoveryServer::serveOnce(int stop_fd, int timeout_ms) {
    const bool accepting = listener_.valid() && clock_() >= acceptPausedUntil_;
    std::vector<pollfd> fds{{stop_fd, POLLIN, 0}, {accepting ? listener_.fd() : -1, POLLIN, 0}};
    std::vector<Client*> polled;
    for (Client& client : clients_) {
        short events = POLLIN;
        if (client.hasOutput()) events |= POLLOUT;
        fds.push_back({client.socket.fd(), events, 0});
        polled.push_back(&client);
    }
    if (poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR) {
        std::perror("rvx-discovery: poll");
        return false;
    }
    if (fds[0].revents) return false;
    for (std::size_t i = 0; i < polled.size(); ++i) {
        Client& client = *polled[i];
        short revents = fds[i + 2].revents;
        if (revents & (POLLIN | POLLHUP | POLLERR)) receive(client);
        if (!client.closing && (revents & POLLOUT)) flush(client);
        if (!client.closing) checkDeadlines(client);
    }
    if (fds[1].revents & POLLIN) acceptClients();
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (it->closing) {
            if (it->source) listChanged_ = true;
            it = clients_.erase(it);
        } else {
            ++it;
        }
    }
    if (listChanged_) giveNamesToWaitingClients();
    sendListsIfDue();
    return true;
}

void DiscoveryServer::acceptClients() {
    for (int accepted = 0; accepted < kAcceptsPerRound; ++accepted) {
        Socket socket(accept4(listener_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.valid()) {
            if (outOfDescriptors(errno)) {
                acceptPausedUntil_ = clock_() + kAcceptPause;
                if (!acceptFailing_)
                    std::fprintf(stderr, "rvx-discovery: cannot accept connections: %s; retrying every second\n",
                                 std::strerror(errno));
                acceptFailing_ = true;
            }
            return;
        }
        acceptFailing_ = false;
        admit(std::move(socket));
    }
}

void DiscoveryServer::admit(Socket connection) {
    std::string peer = peerHost(connection.fd());
    if (!makeRoomFor(peer)) {
        log::limitedLine("rvx-discovery refused",
                         "rvx-discovery: refusing " + peer + ": too many clients that have registered or subscribed");
        return;
    }
    Client& client = clients_.emplace_back(Client{std::move(connection), std::move(peer), LineBuffer(kMaxRequestBytes)});
    client.lastHeard = client.lastProgress = clock_();
}

// At the bound for the peer's address, and then at the overall bound, the oldest client that has
// neither registered nor subscribed gives way; when there is none, the new connection is refused.
bool DiscoveryServer::makeRoomFor(const std::string& peer) {
    auto live = [](const Client& c) { return !c.closing; };
    auto fromPeer = [&](const Client& c) { return live(c) && c.peer == peer; };
    auto giveWay = [&](auto&& among, const char* reason) {
        auto oldest = std::find_if(clients_.begin(), clients_.end(),
                                   [&](const Client& c) { return among(c) && c.idle(); });
        if (oldest == clients_.end()) return false;
        drop(*oldest, reason);
        return true;
    };
    if (static_cast<std::size_t>(std::count_if(clients_.begin(), clients_.end(), fromPeer)) >= kMaxClientsPerAddress &&
        !giveWay(fromPeer, "making room: too many clients from its address"))
        return false;
    if (static_cast<std::size_t>(std::count_if(clients_.begin(), clients_.end(), live)) >= kMaxClients &&
        !giveWay(live, "making room: too many clients"))
        return false;
    return true;
}

void DiscoveryServer::receive(Client& client) {
    char chunk[16384];
    ssize_t got = recv(client.socket.fd(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (got <= 0) {
        client.closing = true;
        return;
    }
    const Clock::time_point now = clock_();
    client.lastHeard = now;
    client.input.append(chunk, static_cast<std::size_t>(got));
    std::string line;
    bool tookLine = false;
    while (!client.closing) {
        auto result = client.input.take(line);
        if (result == LineBuffer::Result::Incomplete) break;
        if (result == LineBuffer::Result::TooLong) {
            drop(client, "message too long");
            return;
        }
        tookLine = true;
        handleLine(client, line);
    }
    if (client.input.size() == 0) client.lineStarted.reset();
    else if (tookLine || !client.lineStarted) client.lineStarted = now;
}

void DiscoveryServer::handleLine(Client& client, const std::string& line) {
    auto message = parseMessage(line);
    if (!message) return;  // not ours, or of another version: ignored
    const std::string op = messageOp(*message);
    if (op == "ping") {
        queue(client, kPong);
    } else if (op == "subscribe") {
        client.subscribed = true;
        client.listPending = true;
    } else if (op == "unregister") {
        if (client.source) listChanged_ = true;
        client.source.reset();
        client.waiting.reset();
    } else if (op == "register") {
        const json* host = messageField(*message, "host");
        if (!host || !host->is_string()) return;
        std::string hostText = host->get<std::string>();
        if (hostText.empty()) hostText = client.peer;
        json entry = *message;
        entry["hosts"] = json::array({hostText});
        auto sender = senderFromJson(entry);
        if (!sender) {
            log::limitedLine("rvx-discovery bad registration",
                             "rvx-discovery: ignoring a malformed registration from " + client.peer);
            return;
        }
        registerSource(client, {sender->name, formatEndpoint(sender->hosts.front(), sender->port), sender->groups});
    }
}

// A name belongs to the connection that registered it first for as long as that connection
// lives; a registration of it from another connection waits, and takes the name once the
// holder unregisters, changes its name, closes or is dropped as silent.
void DiscoveryServer::registerSource(Client& client, SourceRecord record) {
    if (nameHeldByAnother(client, record.name)) {
        log::limitedLine("rvx-discovery name taken", "rvx-discovery: " + client.peer + " registers \"" + record.name +
                                                         "\", held by another connection; waiting until it goes");
        if (client.source) listChanged_ = true;
        client.source.reset();
        client.waiting = std::move(record);
        return;
    }
    client.waiting.reset();
    if (!client.source && registeredSources() >= kMaxSourcesPerList) {
        log::limitedLine("rvx-discovery full", "rvx-discovery: ignoring a registration from " + client.peer +
                                                   ": the list is full");
        return;
    }
    if (client.source != record) listChanged_ = true;
    client.source = std::move(record);
}

void DiscoveryServer::giveNamesToWaitingClients() {
    std::set<std::string> held;
    for (const Client& client : clients_)
        if (client.source) held.insert(client.source->name);
    for (Client& client : clients_) {
        if (!client.waiting || held.count(client.waiting->name) || held.size() >= kMaxSourcesPerList) continue;
        held.insert(client.waiting->name);
        client.source = std::move(client.waiting);
        client.waiting.reset();
    }
}

bool DiscoveryServer::nameHeldByAnother(const Client& client, const std::string& name) const {
    return std::any_of(clients_.begin(), clients_.end(), [&](const Client& other) {
        return &other != &client && !other.closing && other.source && other.source->name == name;
    });
}

void DiscoveryServer::queue(Client& client, Message message) {
    if (!client.hasOutput()) client.lastProgress = clock_();
    client.queued += message->size();
    client.output.push_back(std::move(message));
    if (client.queued > kMaxOutputBytes) drop(client, "not reading its replies");
    else flush(client);
}

void DiscoveryServer::flush(Client& client) {
    while (true) {
        if (client.output.empty() && client.nextList) {
            client.queued += client.nextList->size();
            client.output.push_back(std::move(client.nextList));
            client.nextList.reset();
        }
        if (client.output.empty()) return;
        const std::string& front = *client.output.front();
        ssize_t sent = send(client.socket.fd(), front.data() + client.frontSent, front.size() - client.frontSent,
                            MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (sent <= 0) {
            client.closing = true;
            return;
        }
        client.lastProgress = clock_();
        client.queued -= static_cast<std::size_t>(sent);
        client.frontSent += static_cast<std::size_t>(sent);
        if (client.frontSent == front.size()) {
            client.output.pop_front();
            client.frontSent = 0;
        }
    }
}

void DiscoveryServer::checkDeadlines(Client& client) {
    const Clock::time_point now = clock_();
    if (now - client.lastHeard > kIdleLimit) drop(client, "silent too long");
    else if (client.lineStarted && now - *client.lineStarted > kLineDeadline) drop(client, "line unfinished too long");
    else if (client.hasOutput() && now - client.lastProgress > kIdleLimit) drop(client, "not reading its replies");
}

void DiscoveryServer::drop(Client& client, const char* reason) {
    log::limitedLine(std::string("rvx-discovery dropping: ") + reason,
                     "rvx-discovery: dropping " + client.peer + ": " + reason);
    client.closing = true;
}

std::size_t DiscoveryServer::largestBacklog() const {
    std::size_t largest = 0;
    for (const Client& client : clients_) largest = std::max(largest, client.queued);
    return largest;
}

std::size_t DiscoveryServer::registeredSources() const {
    std::size_t count = 0;
    for (const Client& client : clients_)
        if (client.source && !client.closing) ++count;
    return count;
}

DiscoveryServer::Message DiscoveryServer::listMessage() const {
    std::vector<SourceRecord> records;
    for (const Client& client : clients_)
        if (client.source && !client.closing) records.push_back(*client.source);
    return std::make_shared<const std::string>(
        json{{"v", kProtocolVersion}, {"op", "sources"}, {"sources", recordsToJson(records)}}.dump() + "\n");
}

// A list that has not begun to go out is replaced by the newer one, so that a slow reader holds
// at most the list being sent and the latest.
void DiscoveryServer::sendListsIfDue() {
    if (clock_() - started_ < kRegistrationGrace) return;
    Message message;
    for (Client& client : clients_) {
        if (!client.subscribed || !(client.listPending || listChanged_)) continue;
        if (!message) message = listMessage();
        if (!client.hasOutput()) client.lastProgress = clock_();
        client.nextList = message;
        client.listPending = false;
        flush(client);
    }
    listChanged_ = false;
}

}  // namespace rvx::discovery
