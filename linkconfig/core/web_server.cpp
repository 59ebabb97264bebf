#include "web_server.h"

#include "http_head.h"
#include "request_guard.h"
#include "request_path.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr std::size_t kHeadLimit = 4095;
constexpr std::size_t kBodyPiece = 10;
constexpr int kBodyPieceTimeoutMs = 10'000;
constexpr long long kMaxStaticFileBytes = 1'000'000;
constexpr int kListenBacklog = 5;
constexpr int kLingerMs = 2000;

void reportBrokenPipe(int) {
    static const char kMessage[] = "SIGPIPE !!!! \n";
    const ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
}

// A peer that goes away mid-reply makes the write fail instead of ending the process.
void installBrokenPipeHandler() {
    struct sigaction action {};
    action.sa_handler = reportBrokenPipe;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

void ignoreAlarm() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
}

// Waits up to `timeoutMs` for data; >0 bytes read, 0 at the end of the stream, -1 on error or time-out.
ssize_t readWithTimeout(int socket, char* buffer, std::size_t size, int timeoutMs) {
    pollfd ready{socket, POLLIN, 0};
    int polled;
    do polled = ::poll(&ready, 1, timeoutMs);
    while (polled < 0 && errno == EINTR);
    if (polled <= 0) return -1;
    ssize_t got;
    do got = ::read(socket, buffer, size);
    while (got < 0 && errno == EINTR);
    return got;
}

// The request head: bytes up to and including the empty line, at most 4095 (a longer head is cut
// there), within kHeadTimeoutSeconds. Bytes of the body read along with it stay in the text.
bool readRequestHead(int socket, std::string& head) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(kHeadTimeoutSeconds);
    char buffer[kHeadLimit];
    while (head.size() < kHeadLimit && head.find("\r\n\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        const ssize_t got = readWithTimeout(socket, buffer, kHeadLimit - head.size(), static_cast<int>(left.count()));
        if (got < 0) return false;
        if (got == 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return !head.empty();
}

// The body: what followed the head's empty line, then pieces of at most 10 bytes until the announced
// length, the end of the stream, an error or 10 seconds without data.
std::string readBody(int socket, const std::string& head, long announced) {
    const std::size_t blank = head.find("\r\n\r\n");
    std::string body = blank == std::string::npos ? head : head.substr(blank + 4);
    const auto wanted = static_cast<std::size_t>(announced);
    char piece[kBodyPiece];
    while (body.size() < wanted) {
        const ssize_t got = readWithTimeout(socket, piece, std::min(kBodyPiece, wanted - body.size()), kBodyPieceTimeoutMs);
        if (got <= 0) break;
        body.append(piece, static_cast<std::size_t>(got));
    }
    if (body.size() > wanted) body.resize(wanted);
    return body;
}

void writeAll(int socket, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(socket, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

// Closing a socket with unread input (the rest of an over-long head, say) resets the connection,
// and a reset can destroy the reply before the peer has read it. So the sending side is shut first
// and what the peer still sends is read and dropped until it closes, for a short while at most.
void closeAfterReply(int socket) {
    ::shutdown(socket, SHUT_WR);
    char discard[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || readWithTimeout(socket, discard, sizeof discard, static_cast<int>(left.count())) <= 0) break;
    }
    ::close(socket);
}

// A file of 1 to 1,000,000 bytes gives its content; any other existing entry an empty body.
std::string staticFileContent(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 1 ||
        info.st_size > kMaxStaticFileBytes)
        return {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    content.resize(std::fread(content.data(), 1, content.size(), file));
    std::fclose(file);
    return content;
}

bool existsInsideRoot(const std::string& filePath, const std::string& decodedRoot) {
    struct stat info {};
    return filePath.find('\0') == std::string::npos && filePath.starts_with(decodedRoot + "/") &&
           ::stat(filePath.c_str(), &info) == 0;
}

ServerAddress addressOf(int socket) {
    ServerAddress address;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) address.localAddress = text;
        address.port = ntohs(local.sin_port);
    }
    return address;
}

void setSendTimeout(int socket) {
    timeval timeout{kHeadTimeoutSeconds, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Binds the IPv4 listening socket; for port 0 the first free port of 25000-25999.
int bindListeningSocket(const std::string& address, int& port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return -1;
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1) {
        ::close(socket);
        return -1;
    }
    const int first = port == 0 ? 25000 : port;
    const int last = port == 0 ? 25999 : port;
    for (int candidate = first; candidate <= last; ++candidate) {
        bound.sin_port = htons(static_cast<uint16_t>(candidate));
        if (::bind(socket, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 &&
            ::listen(socket, kListenBacklog) == 0) {
            port = candidate;
            return socket;
        }
    }
    ::close(socket);
    return -1;
}

// The whole reply (head and body) to one request.
std::string replyTo(WebServer& server, int socket, const std::string& head) {
    const ServerAddress address = addressOf(socket);
    if (const auto host = headerValue(head, "Host"); host && !hostIsOurs(*host, address)) {
        std::fprintf(stderr, "refused a request for the host \"%s\": not this server\n", host->c_str());
        return refusalReply(403);
    }
    const long announcedLength = announcedContentLength(head);
    if (announcedLength > kMaxBodyLength) {
        std::fprintf(stderr, "refused a body of %ld bytes\n", announcedLength);
        return refusalReply(413);
    }

    HttpRequest request;
    if (announcedLength != 0) request.body = readBody(socket, head, announcedLength);
    const auto origin = headerValue(head, "Origin");
    request.foreignOrigin = origin && !originIsOurs(*origin, address);

    const std::string target = requestTarget(head);
    std::string fullPath = server.webRoot + target;
    if ((fullPath.ends_with('/') || (!head.starts_with("POST ") && target == "/")) &&
        fullPath.find("crossjax.xml") == std::string::npos)
        fullPath += "index.html";
    request.fullPath = decodeRequestPath(fullPath);
    const std::string filePath = request.fullPath.substr(0, request.fullPath.find('?'));

    std::string body;
    if (existsInsideRoot(filePath, decodeRequestPath(server.webRoot))) {
        body = staticFileContent(filePath);
    } else {
        HttpReply reply = server.requestHandler(request);
        if (reply.refused) return refusalReply(403);
        body = std::move(reply.body);
    }
    return replyHeader(contentTypeFor(filePath), body.size()) + body;
}

void acceptConnections(WebServer& server) {
    while (server.stop == 0 && server.running == 1) {
        server.connectionSlots.acquire();
        const int connection = ::accept4(server.listeningSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            server.connectionSlots.release();
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        try {
            std::thread([&server, connection] {
                serveConnection(server, connection);
                server.connectionSlots.release();
            }).detach();
        } catch (const std::system_error&) {
            ::close(connection);
            server.connectionSlots.release();
        }
    }
}

void runServerThread(WebServer& server) {
    ignoreAlarm();
    int port = server.port;
    server.listeningSocket = bindListeningSocket(server.listenAddress, port);
    if (server.listeningSocket < 0) {
        std::printf("prepareSocket failed\n");
        std::fflush(stdout);
        server.stop = 1;
        server.port = -1;
        return;
    }
    server.port = port;
    server.running = 1;
    acceptConnections(server);
}

}  // namespace

void serveConnection(WebServer& server, int socket) {
    setSendTimeout(socket);
    std::string head;
    if (readRequestHead(socket, head)) {
        writeAll(socket, replyTo(server, socket, head));
        closeAfterReply(socket);
    } else {
        std::fprintf(stderr, "read failed\n");
        ::close(socket);
    }
}

WebServer* startWebServer(const std::string& webRoot, RequestHandler handler, int port,
                          const std::string& listenAddress) {
    auto* server = new WebServer;
    server->webRoot = percentEncode(webRoot);
    server->listenAddress = listenAddress;
    server->port = port;
    server->requestHandler = std::move(handler);
    installBrokenPipeHandler();
    std::thread([server] { runServerThread(*server); }).detach();
    while (server->running != 1 && server->port != -1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::printf("waiting for webserver\n");
    }
    return server;
}
