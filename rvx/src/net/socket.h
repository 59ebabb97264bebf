// Thin TCP helpers over POSIX sockets: an owning descriptor, listening, connecting and whole
// reads and writes that end by a deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rvx::net {

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket();
    Socket(Socket&& other) noexcept : fd_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    // Wakes threads blocked in reads or writes on this socket; the descriptor stays open.
    void shutdownBoth() const;

private:
    int fd_ = -1;
};

// Splits "host:port", "[v6]:port" or "host"; false when the port is not a number in range.
bool splitHostPort(const std::string& text, std::string& host, std::uint16_t& port, std::uint16_t default_port);

// Listens on a numeric address ("0.0.0.0", "127.0.0.1", "::"); port 0 picks a free one.
Socket listenTcp(const std::string& address, std::uint16_t port, std::string& error);
std::uint16_t localPort(const Socket& socket);

// Connects to "host:port" within the time-out.
Socket connectTcp(const std::string& host_port, int timeout_ms, std::string& error);

// No Nagle delay, for picture streams; small buffers for a peer on the same host.
void tuneForStreaming(const Socket& socket, bool same_host);

using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();
// The slowest link that a transfer must still get through: its deadlines grow by a second a MiB.
inline constexpr std::size_t kSlowestBytesPerSecond = 1 << 20;
// When a transfer of `bytes` begun at `start` must be done: `base`, and a second more for each
// MiB, so that a slow link still carries the largest message and a stalled peer is cut off.
Deadline transferDeadline(Deadline start, std::size_t bytes, std::chrono::seconds base);

// Writes all `size` bytes; false when the connection fails or the deadline passes first, however
// slowly the peer takes them.
bool writeAll(const Socket& socket, const void* data, std::size_t size, Deadline deadline);
// Writes what the socket takes now, without waiting: the bytes written (0 when its buffer is
// full), or -1 when the connection failed.
long writeNow(const Socket& socket, const void* data, std::size_t size);
enum class ReadResult { complete, closed, timed_out };
// Reads exactly `size` bytes, unless the connection ends or fails (closed) or the deadline
// passes (timed_out) first; however the bytes trickle in, the read ends by the deadline.
ReadResult readBefore(const Socket& socket, void* data, std::size_t size, Deadline deadline);

// True when the peer reached us from this host (loopback, or one of the socket's own addresses).
bool peerIsSameHost(const Socket& socket);
std::string peerAddressText(const Socket& socket);

}  // namespace rvx::net
