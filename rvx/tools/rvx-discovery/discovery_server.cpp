#include "discovery_server.h"

#include "discovery/net_address.h"
#include "discovery/record_codec.h"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace rvx::discovery {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxClients = 1024;
constexpr std::size_t kMaxOutputBytes = 16 << 20;
// Clients ping every few seconds; one silent for this long is gone.
constexpr auto kIdleLimit = std::chrono::seconds(30);
// After a restart, senders get a moment to register again before finders are sent a list, so
// that no source seems to vanish.
constexpr auto kRegistrationGrace = std::chrono::seconds(3);

}  // namespace

DiscoveryServer::DiscoveryServer(Socket listener) : listener_(std::move(listener)), started_(Clock::now()) {}

void DiscoveryServer::run(int stop_fd) {
    while (true) {
        std::vector<pollfd> fds{{stop_fd, POLLIN, 0}, {listener_.fd(), POLLIN, 0}};
        std::vector<Client*> polled;
        for (Client& client : clients_) {
            short events = POLLIN;
            if (!client.output.empty()) events |= POLLOUT;
            fds.push_back({client.socket.fd(), events, 0});
            polled.push_back(&client);
        }
        int ready = poll(fds.data(), fds.size(), 1000);
        if (ready < 0 && errno != EINTR) {
            std::perror("rvx-discovery: poll");
            return;
        }
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) accept();
        for (std::size_t i = 0; i < polled.size(); ++i) {
            Client& client = *polled[i];
            short revents = fds[i + 2].revents;
            if (revents & (POLLIN | POLLHUP | POLLERR)) receive(client);
            if (!client.closing && (revents & POLLOUT)) flush(client);
            if (!client.closing && Clock::now() - client.lastHeard > kIdleLimit) drop(client, "silent too long");
        }
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (it->closing) {
                if (it->source) listChanged_ = true;
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
        sendListsIfDue();
    }
}

void DiscoveryServer::accept() {
    Socket socket(accept4(listener_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!socket.valid()) return;
    if (clients_.size() >= kMaxClients) {
        std::fprintf(stderr, "rvx-discovery: refusing %s: too many clients\n", peerHost(socket.fd()).c_str());
        return;
    }
    Client& client = clients_.emplace_back(Client{std::move(socket), {}, LineBuffer(kMaxRequestBytes)});
    client.peer = peerHost(client.socket.fd());
    client.lastHeard = Clock::now();
}

void DiscoveryServer::receive(Client& client) {
    char chunk[16384];
    ssize_t got = recv(client.socket.fd(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (got <= 0) {
        client.closing = true;
        return;
    }
    client.lastHeard = Clock::now();
    client.input.append(chunk, static_cast<std::size_t>(got));
    std::string line;
    while (!client.closing) {
        auto result = client.input.take(line);
        if (result == LineBuffer::Result::Incomplete) break;
        if (result == LineBuffer::Result::TooLong) {
            drop(client, "message too long");
            break;
        }
        handleLine(client, line);
    }
}

void DiscoveryServer::handleLine(Client& client, const std::string& line) {
    auto message = parseMessage(line);
    if (!message) return;  // not ours, or of another version: ignored
    const std::string op = messageOp(*message);
    if (op == "ping") {
        client.output += json{{"v", kProtocolVersion}, {"op", "pong"}}.dump() + "\n";
    } else if (op == "subscribe") {
        client.subscribed = true;
        client.listPending = true;
    } else if (op == "unregister") {
        if (client.source) listChanged_ = true;
        client.source.reset();
    } else if (op == "register") {
        const json* host = messageField(*message, "host");
        if (!host || !host->is_string()) return;
        std::string hostText = host->get<std::string>();
        if (hostText.empty()) hostText = client.peer;
        json entry = *message;
        entry["hosts"] = json::array({hostText});
        auto sender = senderFromJson(entry);
        if (!sender || (!client.source && registeredSources() >= kMaxSourcesPerList)) return;
        SourceRecord record{sender->name, formatEndpoint(sender->hosts.front(), sender->port), sender->groups};
        if (client.source != record) listChanged_ = true;
        client.source = std::move(record);
    }
    if (client.output.size() > kMaxOutputBytes) drop(client, "not reading its replies");
}

void DiscoveryServer::flush(Client& client) {
    while (!client.output.empty()) {
        ssize_t sent = send(client.socket.fd(), client.output.data(), client.output.size(),
                            MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (sent <= 0) {
            client.closing = true;
            return;
        }
        client.output.erase(0, static_cast<std::size_t>(sent));
    }
}

void DiscoveryServer::drop(Client& client, const char* reason) {
    std::fprintf(stderr, "rvx-discovery: dropping %s: %s\n", client.peer.c_str(), reason);
    client.closing = true;
}

std::size_t DiscoveryServer::registeredSources() const {
    std::size_t count = 0;
    for (const Client& client : clients_)
        if (client.source) ++count;
    return count;
}

std::string DiscoveryServer::listMessage() const {
    std::vector<SourceRecord> records;
    for (const Client& client : clients_)
        if (client.source && !client.closing) records.push_back(*client.source);
    return json{{"v", kProtocolVersion}, {"op", "sources"}, {"sources", recordsToJson(records)}}.dump() + "\n";
}

void DiscoveryServer::sendListsIfDue() {
    if (Clock::now() - started_ < kRegistrationGrace) return;
    std::string message;
    for (Client& client : clients_) {
        if (!client.subscribed || !(client.listPending || listChanged_)) continue;
        if (message.empty()) message = listMessage();
        client.output += message;
        client.listPending = false;
        if (client.output.size() > kMaxOutputBytes) drop(client, "not reading its replies");
        else flush(client);
    }
    listChanged_ = false;
}

}  // namespace rvx::discovery
