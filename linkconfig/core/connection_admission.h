// Which connections the HTTP library gets, and how long they may stay.
//
// libmicrohttpd's own limits close a connection past them without a word and let an idle one keep
// its place, and its time-out counts only silence, so a peer sending a byte now and then holds a
// connection for ever. So the server accepts for itself: past a limit, the oldest connection whose
// request has not fully arrived makes room for the new one, and only when every connection is busy
// answering does the new one get 503. A request that has not arrived whole within its deadline is
// ended. The library's own limits stay set, a little above these, as a second line.
//
// To end a connection the library holds, the admission keeps a duplicate of its descriptor and shuts
// the socket down through it: the library's thread then sees the end of the stream and closes the
// connection as it does for a peer that left. The duplicate is closed when the library reports the
// connection closed, so its number can never name another socket meanwhile.
#pragma once

#include "core/request_guard.h"
#include "core/web_server.h"

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct MHD_Connection;
struct MHD_Daemon;

namespace linkconfig {

// One accepted connection, from accept until the library closes it. The admission's lock guards
// requestComplete, ending and started; the request fields belong to the connection's own thread.
struct AdmittedConnection {
    int socket = -1;       // the library's descriptor
    int watchSocket = -1;  // our duplicate of it
    std::string peer;      // the peer's address, for the per-address limit
    ServerAddress local;   // where the connection arrived
    std::chrono::steady_clock::time_point accepted;
    bool requestComplete = false;  // a reply is on its way: never ended early
    bool ending = false;           // shut down, waiting for the library to close it
    bool started = false;          // the library has announced it
    // The request as it arrives (one request a connection: every reply closes it).
    bool crossSite = false;
    std::string body;
    bool bodyTooLong = false;
};

class ConnectionAdmission {
public:
    explicit ConnectionAdmission(const WebServerLimits& limits) : limits_(limits) {}

    // Accepts on `listeningSocket` and hands connections to `daemon` until `stop` is set; ends
    // overdue connections on the way.
    void run(MHD_Daemon* daemon, int listeningSocket, const std::atomic<int>& stop);

    // The library's connection notifications.
    void connectionStarted(MHD_Connection* connection, void** socketContext);
    void connectionClosed(void* socketContext);

    // The request has arrived and its reply is queued.
    void markComplete(AdmittedConnection& connection);

    // The library's own limits: ours with room for connections that are still closing.
    int libraryConnectionLimit() const { return limits_.connections + kClosingSlack; }
    int libraryPerAddressLimit() const { return limits_.connectionsPerAddress + kClosingSlack; }

private:
    static constexpr int kClosingSlack = 16;
    enum class Room { Made, Busy, Closing };
    // Under lock_: makes room for a new connection from `peer`. Busy: every connection is answering;
    // Closing: the room is taken by connections that were ended and are still closing.
    Room makeRoomFor(const std::string& peer);
    void endOverdueConnections();
    void admit(MHD_Daemon* daemon, int socket, const sockaddr_storage& address, socklen_t length);

    WebServerLimits limits_;
    std::mutex lock_;
    std::condition_variable closed_;
    std::vector<std::unique_ptr<AdmittedConnection>> connections_;
};

}  // namespace linkconfig
