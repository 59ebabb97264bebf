// The discovery server: senders register over TCP, finders subscribe and get the whole list at
// once and again on every change. One thread, poll(2), every client bounded in time and memory.
#pragma once

#include "discovery/discovery.h"
#include "discovery/record_codec.h"
#include "discovery/socket_io.h"

#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace rvx::discovery {

class DiscoveryServer {
public:
    using Clock = std::chrono::steady_clock;

    // A client holds at most the list being sent and the latest one (shared with every other
    // client), and answers to its pings. A list longer than a finder's line limit is of no use to
    // it, so past one such list and some pings a client is not reading.
    static constexpr std::size_t kMaxOutputBytes = kMaxLineBytes + 64 * 1024;

    // clock: the time limits and deadlines are measured in (the steady clock but in tests).
    explicit DiscoveryServer(Socket listener, std::function<Clock::time_point()> clock = Clock::now);

    // Serves until stop_fd becomes readable.
    void run(int stop_fd);
    // One round: waits up to timeout_ms for events and serves them. False once stop_fd is
    // readable or waiting fails.
    bool serveOnce(int stop_fd, int timeout_ms);
    // Takes a connected, non-blocking socket as a client, as if the listener had accepted it;
    // within the limits on clients, it may close another client or the socket itself.
    void admit(Socket connection);

    std::size_t clientCount() const { return clients_.size(); }
    // The most bytes one client has queued to be sent (a list that has not begun to go out, and
    // that is replaced by any newer one, not counted).
    std::size_t largestBacklog() const;

private:
    using Message = std::shared_ptr<const std::string>;  // shared by every client it goes to

    struct Client {
        Socket socket;
        std::string peer;
        LineBuffer input;
        std::optional<Clock::time_point> lineStarted;  // first byte of the unfinished line
        std::deque<Message> output;                    // messages begun or bound to go in order
        std::size_t frontSent = 0;                     // bytes of output.front() already sent
        std::size_t queued = 0;                        // bytes of output not yet sent
        Message nextList;                              // the latest list, sent once output is empty
        Clock::time_point lastHeard;
        Clock::time_point lastProgress;  // the last time output moved or was empty
        bool subscribed = false;
        bool listPending = false;
        std::optional<SourceRecord> source;
        std::optional<SourceRecord> waiting;  // refused while another connection holds its name
        bool closing = false;

        bool hasOutput() const { return queued > 0 || nextList; }
        bool idle() const { return !subscribed && !source && !waiting; }
    };

    void acceptClients();
    bool makeRoomFor(const std::string& peer);
    void receive(Client& client);
    void handleLine(Client& client, const std::string& line);
    void registerSource(Client& client, SourceRecord record);
    void giveNamesToWaitingClients();
    void queue(Client& client, Message message);
    void flush(Client& client);
    void checkDeadlines(Client& client);
    void drop(Client& client, const char* reason);
    void sendListsIfDue();
    Message listMessage() const;
    bool nameHeldByAnother(const Client& client, const std::string& name) const;
    std::size_t registeredSources() const;

    Socket listener_;
    std::function<Clock::time_point()> clock_;
    std::list<Client> clients_;  // oldest first
    bool listChanged_ = false;
    Clock::time_point started_;
    Clock::time_point acceptPausedUntil_;
    bool acceptFailing_ = false;
};

}  // namespace rvx::discovery
