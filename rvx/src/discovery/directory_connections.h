// The host directory's open connections, served side by side: each must deliver its list request
// within a deadline and take its answer within another, so that a silent or slow client delays
// nobody else. Their number is bounded overall and per address; at either bound the oldest
// connection still waiting for its request gives way to the new one.
#pragma once

#include "discovery/record_codec.h"
#include "discovery/socket_io.h"

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace rvx::discovery {

class DirectoryConnections {
public:
    using Clock = std::chrono::steady_clock;
    // The whole reply line to a list request that arrived on the connected socket fd.
    using Answer = std::function<std::string(int fd)>;

    struct Limits {
        std::size_t connections = 64;
        std::size_t per_address = 8;
        Clock::duration request_time = std::chrono::seconds(1);  // from accepting to the line feed
        Clock::duration reply_time = std::chrono::seconds(1);    // to send the whole answer
    };

    explicit DirectoryConnections(Answer answer) : DirectoryConnections(std::move(answer), Limits{}) {}
    DirectoryConnections(Answer answer, Limits limits) : answer_(std::move(answer)), limits_(limits) {}

    // Takes a newly accepted connection (non-blocking) and starts its request deadline.
    void add(Socket connection, Clock::time_point now);
    // Appends what each connection waits for to fds; handle() reads the results from `first` on.
    void addPollSet(std::vector<pollfd>& fds) const;
    // Reads, answers and closes as the events allow, then closes every connection past its
    // deadline. fds must hold this object's poll set, unchanged since addPollSet, from `first`.
    void handle(const std::vector<pollfd>& fds, std::size_t first, Clock::time_point now);
    // Milliseconds until the earliest deadline (0 when one has passed), -1 with no connection.
    int msUntilNextDeadline(Clock::time_point now) const;
    std::size_t size() const { return connections_.size(); }

private:
    struct Connection {
        Socket socket;
        std::string peer;
        LineBuffer request{kMaxRequestBytes};
        bool answering = false;  // the request has come; reply is on its way
        std::string reply;
        std::size_t sent = 0;
        Clock::time_point deadline;
        bool done = false;
    };

    bool makeRoomFor(const std::string& peer);
    void receive(Connection& connection, Clock::time_point now);
    void send(Connection& connection);

    Answer answer_;
    Limits limits_;
    std::list<Connection> connections_;  // oldest first
};

}  // namespace rvx::discovery
