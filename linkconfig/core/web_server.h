// The small HTTP/1.1 server behind Linkconfig's pages: static files from the web root, everything
// else through a request handler. libmicrohttpd reads the requests, one thread per connection;
// our own accept loop (connection_admission.h) decides which connections it gets, so that slow
// or idle peers can neither fill the server nor hold a connection past its deadline.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

struct MHD_Daemon;

namespace linkconfig {

class ConnectionAdmission;

inline constexpr long kMaxBodyLength = 1'000'000;

struct WebServerLimits {
    int connections = 128;                // connections held at once, from all addresses
    int connectionsPerAddress = 64;       // of them from one peer address
    int requestDeadlineSeconds = 10;      // head and body together, from accept on
    int inactivitySeconds = 10;           // without a byte in either direction
    std::size_t headBytes = 4096;         // the library's memory for a request head and its parsed headers:
                                          // a head that does not fit (over about 3.8 KB) is refused with 431
};

struct HttpRequest {
    std::string path;                 // the request target's path, decoded and normalised: "/" and below
    std::optional<std::string> body;  // none when nothing came after the head
    bool crossSite = false;           // sent by a page of another origin (request_guard.h)
};

struct HttpReply {
    int status = 200;  // 200 with `body`; any other status is a refusal, nothing done
    std::string body;  // for a refusal: why, in a short line of plain text (none: the status's phrase)
    bool xml = false;  // a settings document, served as text/xml; other replies as text/html
};

using RequestHandler = std::function<HttpReply(const HttpRequest&)>;

struct WebServer {
    std::string realWebRoot;  // its real path: served files must lie below it
    std::string listenAddress;
    WebServerLimits limits;
    int listeningSocket = -1;
    std::atomic<int> running{0};
    std::atomic<int> stop{0};
    std::atomic<int> port{0};  // in: the port to bind, 0 for the first free one of 25000-25999; out: -1 on failure
    RequestHandler requestHandler;
    MHD_Daemon* daemon = nullptr;
    ConnectionAdmission* admission = nullptr;
};

// Starts the server thread and returns once it listens or has failed (port -1). The server lives
// until the process ends.
WebServer* startWebServer(const std::string& webRoot, RequestHandler handler, int port,
                          const std::string& listenAddress, const WebServerLimits& limits = {});

}  // namespace linkconfig
