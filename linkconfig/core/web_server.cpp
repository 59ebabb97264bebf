#include "core/web_server.h"

#include "core/connection_admission.h"
#include "core/http_head.h"
#include "core/request_guard.h"
#include "core/request_path.h"
#include "common/small_file.h"
#include "log/limited_line.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace linkconfig {
namespace {

constexpr std::size_t kMaxStaticFileBytes = 1'000'000;
constexpr int kListenBacklog = 64;

void reportBrokenPipe(int) {
    static const char kMessage[] = "SIGPIPE !!!! \n";
    const ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
}

// A peer that goes away mid-reply makes a write fail instead of ending the process.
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

std::string realPathOf(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string text = real;
    std::free(real);
    return text;
}

// The target's path below the web root: decoded and normalised on its own, so that ".." stops at
// the root, and cut at a decoded "?". Empty for a target that is not a path.
std::string requestPath(const char* target) {
    if (!target || target[0] != '/') return {};
    std::string path = decodeRequestPath(target);
    path.resize(std::min(path.size(), path.find('?')));
    if (path.find('\0') != std::string::npos) return {};
    if (path.ends_with('/') && path.find("crossjax.xml") == std::string::npos) path += "index.html";
    return path;
}

struct Reply {
    int status = 200;
    ContentType type = kPageType;
    std::string body;
};

// The reason is the handler's, when it gives one, or the status's own phrase.
Reply refusal(int status, std::string_view reason = {}) {
    return {.status = status, .type = {"text/plain", false},
            .body = std::string(reason.empty() ? reasonPhrase(status) : reason) + "\n"};
}

MHD_Result queueReply(MHD_Connection* connection, const Reply& reply) {
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    if (reply.type.cacheable) MHD_add_response_header(response, "Cache-Control", "max-age=3600");
    MHD_add_response_header(response, "Content-Type", reply.type.mimeType);
    MHD_add_response_header(response, "Connection", "close");
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result collectGuardedHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto& headers = *static_cast<GuardedHeaders*>(cls);
    const std::string text = value ? value : "";
    if (!key || key[0] == '\0') ++headers.unnamed;
    else if (strcasecmp(key, "Host") == 0) headers.host.push_back(text);
    else if (strcasecmp(key, "Origin") == 0) headers.origin.push_back(text);
    else if (strcasecmp(key, "Referer") == 0) headers.referer.push_back(text);
    else if (strcasecmp(key, "Sec-Fetch-Site") == 0) headers.fetchSite.push_back(text);
    else if (strcasecmp(key, "Content-Length") == 0) ++headers.contentLength;
    else if (strcasecmp(key, "Transfer-Encoding") == 0) ++headers.transferEncoding;
    return MHD_YES;
}

// The checks on the head, once it is complete: 0 to go on reading, or the status to refuse with.
// They read the headers as the library parsed them. The library ends a head early at a line that
// begins with a NUL, or with a colon after another header; what follows is then read as a header by
// no one, and no browser can send such a line (header names are tokens), so a page can hide
// nothing from these checks that way.
int checkHead(MHD_Connection* connection, AdmittedConnection& admitted, bool post) {
    GuardedHeaders headers;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectGuardedHeader, &headers);
    const GuardVerdict verdict = checkRequestHeaders(headers, admitted.local);
    if (verdict.refusal == 403) rvx::log::limitedLine("linkconfig foreign host", "refused a request for another host name");
    if (verdict.refusal == 400) rvx::log::limitedLine("linkconfig malformed head", "refused a malformed request head");
    if (verdict.refusal) return verdict.refusal;
    admitted.crossSite = verdict.crossSite;
    if (post && verdict.crossSite) {
        rvx::log::limitedLine("linkconfig cross-site", "refused a post from another web site");
        return 403;
    }
    if (const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        const auto announced = parseContentLength(length);
        if (!announced) return 400;
        if (*announced > kMaxBodyLength) {
            rvx::log::limitedLine("linkconfig oversized body", "refused a body of " + std::string(length) + " bytes");
            return 413;
        }
    }
    return 0;
}

Reply replyTo(WebServer& server, const std::string& path, HttpRequest request) {
    if (!path.empty()) {
        const std::string real = realPathOf(server.realWebRoot + path);
        if (!real.empty() && !server.realWebRoot.empty() && real.starts_with(server.realWebRoot + "/")) {
            // A regular file within the size limit gives its content; a larger or empty one an empty
            // body with its own type, any other entry an empty page.
            common::SmallFile file = common::readSmallFile(real, kMaxStaticFileBytes);
            const bool regular = file.outcome != common::SmallFile::Outcome::Unreadable;
            return {.type = regular ? contentTypeFor(real) : kPageType, .body = std::move(file.text)};
        }
    }
    request.path = path;
    HttpReply reply = server.requestHandler(request);
    if (reply.status != 200) return refusal(reply.status, reply.body);
    return {.type = reply.xml ? kSettingsDocumentType : kPageType, .body = std::move(reply.body)};
}

MHD_Result answerRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                         const char* uploadData, std::size_t* uploadDataSize, void** requestContext) {
    auto& server = *static_cast<WebServer*>(cls);
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    auto* admitted = info ? static_cast<AdmittedConnection*>(info->socket_context) : nullptr;
    if (!admitted) return queueReply(connection, refusal(503));
    const bool post = std::strcmp(method, "POST") == 0;

    const auto finish = [&](const Reply& reply) {
        server.admission->markComplete(*admitted);
        return queueReply(connection, reply);
    };
    if (!*requestContext) {
        *requestContext = admitted;
        if (const int status = checkHead(connection, *admitted, post)) return finish(refusal(status));
        // Without a body the request is whole already; one with a body stays open to making room
        // until the body has come.
        if (!MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH) &&
            !MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING))
            server.admission->markComplete(*admitted);
        return MHD_YES;
    }
    if (*uploadDataSize != 0) {
        const std::size_t room = static_cast<std::size_t>(kMaxBodyLength) - admitted->body.size();
        admitted->bodyTooLong |= *uploadDataSize > room;
        admitted->body.append(uploadData, std::min(*uploadDataSize, room));
        *uploadDataSize = 0;
        return MHD_YES;
    }
    if (admitted->bodyTooLong) return finish(refusal(413));
    // The request has arrived whole: from here on the connection is busy answering.
    server.admission->markComplete(*admitted);
    HttpRequest request{.crossSite = admitted->crossSite};
    if (!admitted->body.empty()) request.body = std::move(admitted->body);
    return queueReply(connection, replyTo(server, requestPath(url), std::move(request)));
}

// Targets reach the server as they were sent: the path is decoded in one place, requestPath.
std::size_t keepTargetAsSent(void*, MHD_Connection*, char* text) { return std::strlen(text); }

void notifyConnection(void* cls, MHD_Connection* connection, void** socketContext, MHD_ConnectionNotificationCode code) {
    auto& admission = *static_cast<ConnectionAdmission*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) admission.connectionStarted(connection, socketContext);
    else admission.connectionClosed(*socketContext);
}

// The library's messages may quote what a peer sent: control characters never reach the log.
void logLibraryMessage(void*, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line = text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    rvx::log::limitedLine("linkconfig http", line);
}

MHD_Daemon* startDaemon(WebServer& server) {
    const WebServerLimits& limits = server.limits;
    return MHD_start_daemon(
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC |
            MHD_USE_SUPPRESS_DATE_NO_CLOCK | MHD_USE_ERROR_LOG,
        0, nullptr, nullptr, answerRequest, &server,
        MHD_OPTION_EXTERNAL_LOGGER, logLibraryMessage, nullptr,
        MHD_OPTION_STRICT_FOR_CLIENT, 1,
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(server.admission->libraryConnectionLimit()),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(server.admission->libraryPerAddressLimit()),
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limits.inactivitySeconds),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.headBytes,
        MHD_OPTION_NOTIFY_CONNECTION, notifyConnection, server.admission,
        MHD_OPTION_UNESCAPE_CALLBACK, keepTargetAsSent, nullptr,
        MHD_OPTION_END);
}

// Binds the IPv4 listening socket; for port 0 the first free port of 25000-25999. Non-blocking, so
// that a connection reset between poll and accept cannot hold the accept loop (and the deadlines
// it keeps) until the next one arrives. Each port gets a socket of its own: one that was bound and
// could not listen (another program bound the port at the same moment) cannot bind again.
int bindListeningSocket(const std::string& address, int& port) {
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1) return -1;
    const int first = port == 0 ? 25000 : port;
    const int last = port == 0 ? 25999 : port;
    for (int candidate = first; candidate <= last; ++candidate) {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket < 0) return -1;
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        bound.sin_port = htons(static_cast<uint16_t>(candidate));
        if (::bind(socket, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 &&
            ::listen(socket, kListenBacklog) == 0) {
            port = candidate;
            return socket;
        }
        ::close(socket);
    }
    return -1;
}

void runServerThread(WebServer& server) {
    ignoreAlarm();
    int port = server.port;
    server.listeningSocket = bindListeningSocket(server.listenAddress, port);
    if (server.listeningSocket >= 0) server.daemon = startDaemon(server);
    if (!server.daemon) {
        std::printf("prepareSocket failed\n");
        std::fflush(stdout);
        server.stop = 1;
        server.port = -1;
        return;
    }
    server.port = port;
    server.running = 1;
    server.admission->run(server.daemon, server.listeningSocket, server.stop);
}

}  // namespace

WebServer* startWebServer(const std::string& webRoot, RequestHandler handler, int port,
                          const std::string& listenAddress, const WebServerLimits& limits) {
    auto* server = new WebServer;
    server->realWebRoot = realPathOf(webRoot);
    server->listenAddress = listenAddress;
    server->limits = limits;
    server->port = port;
    server->requestHandler = std::move(handler);
    server->admission = new ConnectionAdmission(limits);
    installBrokenPipeHandler();
    std::thread([server] { runServerThread(*server); }).detach();
    while (server->running != 1 && server->port != -1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::printf("waiting for webserver\n");
    }
    return server;
}

}  // namespace linkconfig
