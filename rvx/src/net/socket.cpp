/*
 * Opens, accepts settings for and moves bytes over TCP connections, with deadlines enforced by
 * polling rather than by blocking calls. Listening and connecting return an owning Socket, invalid
 * on failure with the reason in the error string. The transfers use non-blocking sends and
 * receives whatever mode the descriptor is in; when the kernel has no room or no data, the
 * deadline-bound ones sleep in a shared poll wait until the socket is ready or the deadline
 * passes. The remaining helpers parse addresses and tell whether both ends are on one host. No
 * state is kept outside the descriptors.
 */
#include "net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rvx::net {
namespace {

// Socket buffer size for connections within one host (the kernel doubles it for its own use).
constexpr int kSameHostBufferBytes = 256 << 10;

// Gives the numeric address without its port, so two ends of a connection can be compared as text.
// An address family other than IPv4 or IPv6 yields an empty string.
std::string addressOf(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    }
    return text;
}

bool isLoopback(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        // The address is in network order, so after ntohl the top byte is the first number of the
        // dotted form: the whole 127 block counts, not just 127.0.0.1.
        return (ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&a6)) return a6.s6_addr[12] == 127;
    }
    return false;
}

// Waits until the socket can be read (or written, for POLLOUT), or has an end or an error to
// report; false when the deadline passes first.
bool waitUntilReady(const Socket& socket, short events, Deadline deadline) {
    for (;;) {
        // A negative time-out makes poll wait without limit, which is what kNoDeadline means here.
        int timeout_ms = -1;
        if (deadline != kNoDeadline) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return false;
            // Rounded up: with 0.4 ms left, rounding down would give 0 and the loop would spin
            // until the deadline. The wait may overrun it by less than a millisecond plus
            // scheduling delay.
            timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        pollfd p{socket.fd(), events, 0};
        const int ready = poll(&p, 1, timeout_ms);
        if (ready > 0) return true;
        // A time-out or a signal falls through to the next turn, which works out the remaining
        // time afresh, so interruptions don't extend the wait.
        if (ready < 0 && errno != EINTR) return true;  // the call that follows reports the failure
    }
}

}  // namespace

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this check, self-assignment would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

// Hands ownership to the caller: with fd_ at -1 the destructor closes nothing. Moves rely on this.
int Socket::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Socket::shutdownBoth() const {
    // Shutting down rather than closing keeps the descriptor number reserved, so a thread still
    // using it cannot end up on an unrelated file that got the same number.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// An empty port, as in "host" or "host:", takes default_port unchecked. The outputs can be partly
// written even when the result is false.
bool splitHostPort(const std::string& text, std::string& host, std::uint16_t& port, std::uint16_t default_port) {
    std::string port_text;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) return false;
        // For "[::1]:80" the bracket is found at 4, so the host is the 3 characters from 1, "::1",
        // and the port text starts at 6.
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return false;
            port_text = text.substr(close + 2);
        }
    } else {
        const auto colon = text.rfind(':');
        // Only a single colon separates a port. With several, as in "::1", the whole text is taken
        // as a bare IPv6 host.
        if (colon != std::string::npos && text.find(':') == colon) {
            host = text.substr(0, colon);
            port_text = text.substr(colon + 1);
        } else {
            host = text;
        }
    }
    if (host.empty()) return false;
    if (port_text.empty()) {
        port = default_port;
        return true;
    }
    // Five digits reach at most 99999, so the sum below cannot overflow before the range check.
    if (port_text.size() > 5) return false;
    unsigned value = 0;
    for (char c : port_text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

Socket listenTcp(const std::string& address, std::uint16_t port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric flags keep getaddrinfo from looking names up, so a host name is refused here.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const auto port_text = std::to_string(port);
    if (const int rc = getaddrinfo(address.c_str(), port_text.c_str(), &hints, &found); rc != 0) {
        error = "cannot listen on " + address + ": " + gai_strerror(rc);
        return {};
    }
    Socket socket(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        freeaddrinfo(found);
        return {};
    }
    const int one = 1;
    // Lets a restarted listener bind while old connections on the port are still in TIME_WAIT.
    setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Keeps "::" to IPv6 alone, whatever the system default, so an IPv4 listener can use the same
    // port.
    if (found->ai_family == AF_INET6) setsockopt(socket.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    const bool bound = ::bind(socket.fd(), found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!bound || ::listen(socket.fd(), 64) != 0) {
        error = "cannot listen on " + address + ":" + port_text + ": " + std::strerror(errno);
        return {};
    }
    return socket;
}

// Tells which port the kernel picked after listening on port 0; 0 means it could not be found.
std::uint16_t localPort(const Socket& socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port);
    return 0;
}

Socket connectTcp(const std::string& host_port, int timeout_ms, std::string& error) {
    std::string host;
    std::uint16_t port = 0;
    // Passing 0 as the default turns a missing port into an error, since a typed port of 0 is
    // already refused.
    if (!splitHostPort(host_port, host, port, 0) || port == 0) {
        error = "not an address with a port: " + host_port;
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const auto port_text = std::to_string(port);
    if (const int rc = getaddrinfo(host.c_str(), port_text.c_str(), &hints, &found); rc != 0) {
        error = "cannot resolve " + host + ": " + gai_strerror(rc);
        return {};
    }
    // Stands if no socket can be created for any candidate. It is not cleared on success, so
    // callers must judge by the returned socket, not by this text.
    error = "cannot connect to " + host_port;
    for (auto* candidate = found; candidate; candidate = candidate->ai_next) {
        // Non-blocking, so that connect returns at once and poll can bound the wait.
        Socket socket(::socket(candidate->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!socket.valid()) continue;
        int rc = ::connect(socket.fd(), candidate->ai_addr, candidate->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{socket.fd(), POLLOUT, 0};
            if (poll(&p, 1, timeout_ms) == 1) {
                int so_error = 0;
                socklen_t length = sizeof so_error;
                // A socket turns writable when the attempt fails as well, so the outcome has to be
                // fetched; it goes into errno for the message below.
                getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &so_error, &length);
                rc = so_error == 0 ? 0 : -1;
                errno = so_error;
            } else {
                errno = ETIMEDOUT;
            }
        }
        if (rc == 0) {
            // Back to blocking mode for the caller, now that the connection stands.
            fcntl(socket.fd(), F_SETFL, fcntl(socket.fd(), F_GETFL) & ~O_NONBLOCK);
            freeaddrinfo(found);
            return socket;
        }
        // Each failure replaces the one before, so the reason reported is that of the last address
        // tried.
        error = "cannot connect to " + host_port + ": " + std::strerror(errno);
    }
    freeaddrinfo(found);
    return {};
}

void tuneForStreaming(const Socket& socket, bool same_host) {
    const int one = 1;
    setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Across a network the kernel's autotuning sizes the buffers to the path. On one host there
    // is no path delay to cover, and autotuned buffers of megabytes let a whole picture pile up
    // in the kernel while the receiving thread waits for the core of the sending one; small
    // buffers make the two ends take turns quickly and move pictures faster.
    if (same_host) {
        // On Linux, setting a size also turns autotuning off for that buffer.
        setsockopt(socket.fd(), SOL_SOCKET, SO_SNDBUF, &kSameHostBufferBytes, sizeof kSameHostBufferBytes);
        setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &kSameHostBufferBytes, sizeof kSameHostBufferBytes);
    }
}

// Whole MiB only: 3.5 MiB with a base of 5 s gives start + 8 s. `start` must be a real time, as
// adding to kNoDeadline would overflow.
Deadline transferDeadline(Deadline start, std::size_t bytes, std::chrono::seconds base) {
    return start + base + std::chrono::seconds(bytes / kSlowestBytesPerSecond);
}

// On false, part of the data may already have gone out, and how much is not reported.
bool writeAll(const Socket& socket, const void* data, std::size_t size, Deadline deadline) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
        // and MSG_DONTWAIT keeps a blocking socket from sleeping past the deadline.
        const ssize_t sent = ::send(socket.fd(), p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            p += sent;
            size -= static_cast<std::size_t>(sent);
            // A short send means the buffer is full: wait for room rather than ask again at once.
            if (size > 0 && !waitUntilReady(socket, POLLOUT, deadline)) return false;
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilReady(socket, POLLOUT, deadline)) {
            continue;
        }
        return false;
    }
    return true;
}

// May take fewer bytes than offered; the caller keeps the rest and offers it again later.
long writeNow(const Socket& socket, const void* data, std::size_t size) {
    for (;;) {
        const ssize_t sent = ::send(socket.fd(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return sent;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

// A size of 0 is complete without touching the socket. On any other result the buffer may hold the
// part that arrived.
ReadResult readBefore(const Socket& socket, void* data, std::size_t size, Deadline deadline) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        // Bytes already there are taken at once; poll only when the socket has none. A short read
        // means it has none left, so it waits before asking again.
        const ssize_t got = ::recv(socket.fd(), p, size, MSG_DONTWAIT);
        if (got > 0) {
            p += got;
            size -= static_cast<std::size_t>(got);
            if (size > 0 && !waitUntilReady(socket, POLLIN, deadline)) return ReadResult::timed_out;
            continue;
        }
        // With size above 0, a return of 0 means that the peer ended its side.
        if (got == 0) return ReadResult::closed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return ReadResult::closed;
        if (!waitUntilReady(socket, POLLIN, deadline)) return ReadResult::timed_out;
    }
    return ReadResult::complete;
}

bool peerIsSameHost(const Socket& socket) {
    sockaddr_storage peer{}, local{};
    socklen_t peer_length = sizeof peer, local_length = sizeof local;
    if (getpeername(socket.fd(), reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) return false;
    if (getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&local), &local_length) != 0) return false;
    // A connection to one of the host's own outside addresses has that address at both ends, so
    // equal texts show it; ports are left out of the comparison.
    return isLoopback(peer) || addressOf(peer) == addressOf(local);
}

std::string peerAddressText(const Socket& socket) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // Happens for instance when the connection is already gone; the text remains usable in a log
    // line.
    if (getpeername(socket.fd(), reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "?";
    return addressOf(peer);
}

}  // namespace rvx::net
