// The discovery server: senders register over TCP, finders subscribe and get the whole list at
// once and again on every change. One thread, poll(2), every client bounded.
#pragma once

#include "discovery/discovery.h"
#include "discovery/socket_io.h"

#include <chrono>
#include <list>
#include <optional>
#include <string>

namespace rvx::discovery {

class DiscoveryServer {
public:
    explicit DiscoveryServer(Socket listener);

    // Serves until stop_fd becomes readable.
    void run(int stop_fd);

private:
    struct Client {
        Socket socket;
        std::string peer;
        LineBuffer input;
        std::string output;
        bool subscribed = false;
        bool listPending = false;
        std::optional<SourceRecord> source;
        std::chrono::steady_clock::time_point lastHeard;
        bool closing = false;
    };

    void accept();
    void receive(Client& client);
    void handleLine(Client& client, const std::string& line);
    void flush(Client& client);
    void drop(Client& client, const char* reason);
    void sendListsIfDue();
    std::string listMessage() const;
    std::size_t registeredSources() const;

    Socket listener_;
    std::list<Client> clients_;
    bool listChanged_ = false;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace rvx::discovery
