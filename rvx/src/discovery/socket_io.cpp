/*
 * Builds deadline-bound socket operations out of non-blocking calls and poll(). Connecting,
 * sending and reading lines each fix a deadline at the start, try the operation, and go through
 * waitFor() when it cannot proceed, passing the time that is left. The stop descriptor is polled
 * beside the socket, so a stopping worker wakes from such a wait. Received bytes collect in a
 * LineBuffer, which LineReader empties line by line before it reads more.
 */
#include "discovery/socket_io.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace rvx::discovery {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll() takes a negative timeout as waiting forever. With zero it still
// reports what is ready now.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

enum class Ready { Yes, Timeout, Stopped };

// Yes means only that the socket has some event, which may be an error or a hangup; the caller's
// next socket call finds out which. A poll() failure other than an interruption counts as Timeout.
Ready waitFor(int fd, short events, int timeout_ms, int stop_fd) {
    pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    int count = stop_fd >= 0 ? 2 : 1;
    while (true) {
        int result = poll(fds, static_cast<nfds_t>(count), timeout_ms);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) return Ready::Timeout;
        // Checked before the socket, so a stop wins when both are ready.
        if (count == 2 && fds[1].revents) return Ready::Stopped;
        return Ready::Yes;
    }
}

std::string hostOf(const sockaddr_storage& address) {
    return numericHost(reinterpret_cast<const sockaddr*>(&address));
}

}  // namespace

Socket connectTo(const HostPort& target, int timeout_ms, int stop_fd) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    std::string port = std::to_string(target.port);
    if (getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found) != 0) return {};
    Socket result;
    // All candidate addresses share one deadline: an address that refuses leaves the remaining
    // time to the next one, while one that never answers uses it up.
    for (addrinfo* candidate = found; candidate && !result.valid(); candidate = candidate->ai_next) {
        Socket socket(::socket(candidate->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!socket.valid()) continue;
        if (connect(socket.fd(), candidate->ai_addr, candidate->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) continue;
            // A timeout or a stop ends the whole search, since trying further addresses could not
            // succeed in time or is no longer wanted.
            if (waitFor(socket.fd(), POLLOUT, remainingMs(deadline), stop_fd) != Ready::Yes) break;
            int error = 0;
            socklen_t length = sizeof error;
            // A writable socket only shows that the attempt has finished; SO_ERROR tells whether
            // it succeeded.
            if (getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) continue;
        }
        int one = 1;
        // Sends small messages such as pings at once instead of letting them wait to be combined.
        setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        result = std::move(socket);
    }
    freeaddrinfo(found);
    return result;
}

Socket listenOn(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The host must be a numeric address; a name makes the lookup fail and the result invalid.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    std::string portText = std::to_string(port);
    if (getaddrinfo(host.c_str(), portText.c_str(), &hints, &found) != 0) return {};
    Socket socket(::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    int one = 1;
    // SO_REUSEADDR must be set before bind() to have effect: it lets a restarted listener take its
    // port again while old connections linger.
    bool ok = socket.valid() && setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
              bind(socket.fd(), found->ai_addr, found->ai_addrlen) == 0 && listen(socket.fd(), 64) == 0;
    freeaddrinfo(found);
    return ok ? std::move(socket) : Socket();
}

// After false, part of the data may already be on its way, so the stream can end in the middle of
// a message and the connection should be dropped, as converse() does. The deadline and the stop
// descriptor count only when the socket accepts no more bytes; empty data succeeds at once.
bool sendAll(int fd, std::string_view data, int timeout_ms, int stop_fd) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (waitFor(fd, POLLOUT, remainingMs(deadline), stop_fd) != Ready::Yes) return false;
    }
    return true;
}

bool outOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

std::string localHost(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    return hostOf(address);
}

std::string peerHost(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    return hostOf(address);
}

// Gives the port the system chose when listenOn() was called with port 0; a result of 0 means
// failure or a family other than IPv4 and IPv6.
std::uint16_t localPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

// The limit excludes the line feed but includes a carriage return. With a limit of 4, "abcd" is
// Incomplete, "abcd\n" is a line and "abcde" is TooLong even before its end arrives. TooLong
// removes nothing, so later calls report it again and the connection cannot be read further.
LineBuffer::Result LineBuffer::take(std::string& line) {
    std::size_t end = buffer_.find('\n');
    if (end == std::string::npos) return buffer_.size() > max_line_ ? Result::TooLong : Result::Incomplete;
    if (end > max_line_) return Result::TooLong;
    line.assign(buffer_, 0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    buffer_.erase(0, end + 1);
    return Result::Line;
}

LineReader::Result LineReader::next(std::string& line, int timeout_ms, int stop_fd) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        // Buffered lines come first: one recv() may have brought several, and poll() would not
        // report bytes already taken from the socket.
        LineBuffer::Result taken = buffer_.take(line);
        if (taken == LineBuffer::Result::Line) return Result::Line;
        if (taken == LineBuffer::Result::TooLong) return Result::TooLong;
        Ready ready = waitFor(fd_, POLLIN, remainingMs(deadline), stop_fd);
        if (ready == Ready::Stopped) return Result::Stopped;
        // The start of an unfinished line stays in the buffer, so the next call carries on from
        // it.
        if (ready == Ready::Timeout) return Result::Timeout;
        char chunk[16384];
        ssize_t got = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // Zero means the peer closed its end; other receive errors are reported the same way.
        if (got <= 0) return Result::Closed;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace rvx::discovery
