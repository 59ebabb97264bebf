/*
 * Serves non-blocking connections from a poll loop that the caller runs: each waits for one
 * request line, gets its reply in as many pieces as the socket accepts, and is then closed. One
 * round is addPollSet, a poll lasting at most msUntilNextDeadline, then handle. Results are
 * matched to connections by position, so add, which may also erase a connection, must not come
 * between addPollSet and handle. Reading and sending only mark a connection as done; handle erases
 * it at the end of the round.
 */
#include "discovery/directory_connections.h"

#include "log/limited_line.h"

#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace rvx::discovery {

void DirectoryConnections::add(Socket connection, Clock::time_point now) {
    std::string peer = peerHost(connection.fd());
    if (!makeRoomFor(peer)) {
        log::limitedLine("host directory refused",
                         "rvx: host directory: refusing " + peer + ": every connection is being answered");
        return;
    }
    Connection& added = connections_.emplace_back();
    added.socket = std::move(connection);
    added.peer = std::move(peer);
    // Covers the request as a whole: a partial line does not move it, so sending a byte now and
    // then does not keep a connection open.
    added.deadline = now + limits_.request_time;
}

// At the bound for the peer's address, and then at the overall bound, the oldest connection
// still waiting for its request is closed. Connections already being answered finish first, so
// when every one is, the new connection is refused.
bool DirectoryConnections::makeRoomFor(const std::string& peer) {
    auto waiting = [](const Connection& c) { return !c.answering; };
    auto fromPeer = [&peer](const Connection& c) { return c.peer == peer; };
    if (static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(), fromPeer)) >=
        limits_.per_address) {
        // New connections are appended, so the first match from the front is the oldest.
        auto oldest = std::find_if(connections_.begin(), connections_.end(),
                                   [&](const Connection& c) { return fromPeer(c) && waiting(c); });
        if (oldest == connections_.end()) return false;
        log::limitedLine("host directory per address",
                         "rvx: host directory: too many connections from " + peer + "; closing its oldest");
        connections_.erase(oldest);
    }
    // Comes second because the step above may have freed a place. At the default limits, with 64
    // open and 8 from this peer, one of its own is closed, 63 remain, and no other host loses a
    // connection.
    if (connections_.size() >= limits_.connections) {
        auto oldest = std::find_if(connections_.begin(), connections_.end(), waiting);
        if (oldest == connections_.end()) return false;
        log::limitedLine("host directory full",
                         "rvx: host directory: too many connections; closing the oldest, from " + oldest->peer);
        connections_.erase(oldest);
    }
    return true;
}

// Adds exactly one entry per connection, in list order, which handle() relies on to pair them up
// again.
void DirectoryConnections::addPollSet(std::vector<pollfd>& fds) const {
    for (const Connection& connection : connections_)
        fds.push_back({connection.socket.fd(), static_cast<short>(connection.answering ? POLLOUT : POLLIN), 0});
}

void DirectoryConnections::handle(const std::vector<pollfd>& fds, std::size_t first, Clock::time_point now) {
    std::size_t index = first;
    for (Connection& connection : connections_) {
        if (index >= fds.size()) break;
        // POLLHUP leads to a read as well, because a peer may send its request and hang up at
        // once; recv still delivers the buffered bytes before it reports the end.
        const short revents = fds[index++].revents;
        if (revents & (POLLERR | POLLNVAL)) connection.done = true;
        else if (!connection.answering && (revents & (POLLIN | POLLHUP))) receive(connection, now);
        else if (connection.answering && (revents & (POLLOUT | POLLHUP))) send(connection);
    }
    // Deadlines are checked after the events, so a request completed in this round is judged by
    // the reply deadline receive() has just set, not by the request deadline it may have passed.
    connections_.remove_if([now](const Connection& c) { return c.done || now >= c.deadline; });
}

// Takes what has arrived; the first line decides: a list request is answered, anything else
// (or a line too long, or the end of the connection) closes it unanswered.
void DirectoryConnections::receive(Connection& connection, Clock::time_point now) {
    char chunk[4096];
    // One read per round keeps a busy client from holding up the others; poll reports again
    // whatever is left in the socket.
    ssize_t got = recv(connection.socket.fd(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (got <= 0) {
        connection.done = true;
        return;
    }
    connection.request.append(chunk, static_cast<std::size_t>(got));
    std::string line;
    LineBuffer::Result result = connection.request.take(line);
    if (result == LineBuffer::Result::Incomplete) return;
    auto request = result == LineBuffer::Result::Line ? parseMessage(line) : std::nullopt;
    if (!request || messageOp(*request) != "list") {
        connection.done = true;
        return;
    }
    connection.answering = true;
    // The reply is built once and kept, so that sent stays a valid offset into it however many
    // rounds the sending takes.
    connection.reply = answer_(connection.socket.fd());
    connection.deadline = now + limits_.reply_time;
    // Tried at once, since a reply that fits the socket's buffer then needs no further poll round.
    send(connection);
}

void DirectoryConnections::send(Connection& connection) {
    while (connection.sent < connection.reply.size()) {
        // Resumes where the last call stopped: if 6000 of 10000 bytes went out before, this offers
        // the remaining 4000. MSG_NOSIGNAL turns a vanished peer into an error return instead of a
        // SIGPIPE that could end the process.
        ssize_t sent = ::send(connection.socket.fd(), connection.reply.data() + connection.sent,
                              connection.reply.size() - connection.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (sent <= 0) break;
        connection.sent += static_cast<std::size_t>(sent);
    }
    // Reached when the whole reply is out and also when sending failed; the connection closes
    // either way.
    connection.done = true;
}

int DirectoryConnections::msUntilNextDeadline(Clock::time_point now) const {
    // A negative time-out makes poll wait without limit, which fits when no deadline is pending.
    if (connections_.empty()) return -1;
    Clock::time_point earliest = connections_.front().deadline;
    for (const Connection& connection : connections_) earliest = std::min(earliest, connection.deadline);
    if (earliest <= now) return 0;
    // Rounded up, so that a wake-up never comes before the deadline it is for.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(earliest - now).count());
}

}  // namespace rvx::discovery
