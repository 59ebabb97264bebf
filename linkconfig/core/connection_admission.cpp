#include "core/connection_admission.h"

#include "core/http_head.h"
#include "log/limited_line.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace linkconfig {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDeadlineCheckMs = 100;
constexpr auto kAcceptBackOff = std::chrono::milliseconds(100);
// How long a new connection waits for a held one to close (one that was ended, or one whose reply is
// on its way) before it is refused.
constexpr auto kClosingWait = std::chrono::milliseconds(200);

std::string addressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    return text;
}

ServerAddress localAddressOf(int socket) {
    ServerAddress address;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) address.localAddress = text;
        address.port = ntohs(local.sin_port);
    }
    return address;
}

// Every connection is busy answering: say so and close, without waiting for the peer. The bytes it
// already sent are read first, since closing over unread input resets the connection and can
// destroy the reply before the peer has read it.
void refuseBusy(int socket) {
    char reply[256];
    const int length = std::snprintf(reply, sizeof reply,
                                     "HTTP/1.1 503 %s\r\nContent-Type: text/plain\r\nContent-Length: %zu\r\n"
                                     "Connection: close\r\n\r\n%s\n",
                                     reasonPhrase(503), std::string_view(reasonPhrase(503)).size() + 1,
                                     reasonPhrase(503));
    ::send(socket, reply, static_cast<std::size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(socket, SHUT_WR);
    char discard[4096];
    for (int i = 0; i < 16 && ::recv(socket, discard, sizeof discard, MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(socket);
    rvx::log::limitedLine("linkconfig busy", "refused a connection: every connection is busy answering");
}

bool hasUnreadInput(const AdmittedConnection& connection) {
    int unread = 0;
    return ::ioctl(connection.watchSocket, FIONREAD, &unread) == 0 && unread > 0;
}

void endConnection(AdmittedConnection& connection) {
    ::shutdown(connection.watchSocket, SHUT_RDWR);
    connection.ending = true;
}

}  // namespace

void ConnectionAdmission::run(MHD_Daemon* daemon, int listeningSocket, const std::atomic<int>& stop) {
    while (stop == 0) {
        pollfd ready{listeningSocket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kDeadlineCheckMs);
        {
            std::lock_guard guard(lock_);
            endOverdueConnections();
        }
        if (polled <= 0) continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int socket = ::accept4(listeningSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                rvx::log::limitedLine("linkconfig accept", "accept failed: out of descriptors; waiting");
                std::this_thread::sleep_for(kAcceptBackOff);
            }
            continue;
        }
        admit(daemon, socket, peer, length);
    }
}

void ConnectionAdmission::admit(MHD_Daemon* daemon, int socket, const sockaddr_storage& address, socklen_t length) {
    const std::string peer = addressText(address);
    AdmittedConnection* admitted = nullptr;
    {
        std::unique_lock guard(lock_);
        const auto waitUntil = Clock::now() + kClosingWait;
        Room room = makeRoomFor(peer);
        while (room != Room::Made && closed_.wait_until(guard, waitUntil) != std::cv_status::timeout)
            room = makeRoomFor(peer);
        const int watchSocket = room == Room::Made ? ::dup(socket) : -1;
        if (watchSocket >= 0) {
            auto connection = std::make_unique<AdmittedConnection>();
            connection->socket = socket;
            connection->watchSocket = watchSocket;
            connection->peer = peer;
            connection->local = localAddressOf(socket);
            connection->accepted = Clock::now();
            admitted = connection.get();
            connections_.push_back(std::move(connection));
        }
    }
    if (!admitted) {
        refuseBusy(socket);
        return;
    }
    if (MHD_add_connection(daemon, socket, reinterpret_cast<const sockaddr*>(&address), length) == MHD_YES) return;
    // The library closed the socket without taking it; a connection it did take is forgotten when
    // it reports the close.
    std::lock_guard guard(lock_);
    const auto found = std::find_if(connections_.begin(), connections_.end(),
                                    [admitted](const auto& c) { return c.get() == admitted; });
    if (found != connections_.end() && !(*found)->started) {
        ::close((*found)->watchSocket);
        connections_.erase(found);
    }
}

ConnectionAdmission::Room ConnectionAdmission::makeRoomFor(const std::string& peer) {
    const auto fromPeer = [&](const auto& c) { return c->peer == peer; };
    const long held = static_cast<long>(connections_.size());
    const long heldFromPeer = std::count_if(connections_.begin(), connections_.end(), fromPeer);
    if (held >= libraryConnectionLimit() || heldFromPeer >= libraryPerAddressLimit()) return Room::Closing;

    const long live = std::count_if(connections_.begin(), connections_.end(), [](const auto& c) { return !c->ending; });
    const long liveFromPeer = std::count_if(connections_.begin(), connections_.end(),
                                            [&](const auto& c) { return !c->ending && c->peer == peer; });
    const bool peerFull = liveFromPeer >= limits_.connectionsPerAddress;
    if (!peerFull && live < limits_.connections) return Room::Made;

    // The oldest connection whose request has not arrived makes room; one with bytes that its
    // thread has not read yet only when there is no other: that is a client whose thread a busy
    // machine has not run yet, while a silent or trickling peer has nothing waiting.
    AdmittedConnection* oldest = nullptr;
    bool oldestHasUnread = false;
    for (const auto& c : connections_) {
        if (c->ending || c->requestComplete || (peerFull && c->peer != peer)) continue;
        const bool hasUnread = hasUnreadInput(*c);
        if (!oldest || (oldestHasUnread && !hasUnread) ||
            (oldestHasUnread == hasUnread && c->accepted < oldest->accepted)) {
            oldest = c.get();
            oldestHasUnread = hasUnread;
        }
    }
    if (!oldest) return Room::Busy;
    endConnection(*oldest);
    return Room::Made;
}

void ConnectionAdmission::endOverdueConnections() {
    const auto overdue = Clock::now() - std::chrono::seconds(limits_.requestDeadlineSeconds);
    for (const auto& c : connections_)
        if (!c->ending && !c->requestComplete && c->accepted < overdue) endConnection(*c);
}

void ConnectionAdmission::connectionStarted(MHD_Connection* connection, void** socketContext) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info) return;
    std::lock_guard guard(lock_);
    // A record whose socket number was closed may still wait for its close notice; it has started.
    for (const auto& c : connections_) {
        if (c->socket == info->connect_fd && !c->started) {
            c->started = true;
            *socketContext = c.get();
            return;
        }
    }
}

void ConnectionAdmission::connectionClosed(void* socketContext) {
    std::lock_guard guard(lock_);
    const auto found = std::find_if(connections_.begin(), connections_.end(),
                                    [socketContext](const auto& c) { return c.get() == socketContext; });
    if (found == connections_.end()) return;
    if (!(*found)->requestComplete) rvx::log::limitedLine("linkconfig read failed", "read failed");
    ::close((*found)->watchSocket);
    connections_.erase(found);
    closed_.notify_all();
}

void ConnectionAdmission::markComplete(AdmittedConnection& connection) {
    std::lock_guard guard(lock_);
    connection.requestComplete = true;
}

}  // namespace linkconfig
