// The small HTTP/1.1 server behind Linkconfig's pages: static files from the web root, everything
// else through a request handler. One thread accepts; each connection is answered on a thread of
// its own, and at most kMaxConnectionThreads of them run at once.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <semaphore>
#include <string>

inline constexpr int kMaxConnectionThreads = 64;
inline constexpr int kHeadTimeoutSeconds = 10;
inline constexpr long kMaxBodyLength = 1'000'000;

struct HttpRequest {
    std::string fullPath;  // web root and target, decoded and normalised, query included
    std::optional<std::string> body;  // cut at the announced length; none when no length was announced
    bool foreignOrigin = false;  // carries an Origin that is not this server's own
};

struct HttpReply {
    std::string body;
    bool refused = false;  // answered 403, nothing done
};

using RequestHandler = std::function<HttpReply(const HttpRequest&)>;

struct WebServer {
    std::string webRoot;  // percent-encoded
    std::string listenAddress;
    int listeningSocket = -1;
    std::atomic<int> running{0};
    std::atomic<int> stop{0};
    std::atomic<int> port{0};  // in: the port to bind, 0 for the first free one of 25000-25999; out: -1 on failure
    RequestHandler requestHandler;
    std::counting_semaphore<kMaxConnectionThreads> connectionSlots{kMaxConnectionThreads};
};

// Starts the server thread and returns once it listens or has failed (port -1). The server lives
// until the process ends.
WebServer* startWebServer(const std::string& webRoot, RequestHandler handler, int port,
                          const std::string& listenAddress);

// Answers one request on `socket` and closes it.
void serveConnection(WebServer& server, int socket);
