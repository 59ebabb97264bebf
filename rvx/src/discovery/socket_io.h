// Blocking-with-deadline TCP helpers for the discovery protocols. Every wait also ends when
// stop_fd (a WorkerThread's stop descriptor, or -1) becomes readable.
#pragma once

#include "discovery/net_address.h"
#include "net/socket.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rvx::discovery {

using Socket = net::Socket;

// Connects to the first address of the host that answers; an invalid socket on failure.
Socket connectTo(const HostPort& target, int timeout_ms, int stop_fd);

// A listening TCP socket on host:port (port 0: any free port); invalid on failure.
Socket listenOn(const std::string& host, std::uint16_t port);

bool sendAll(int fd, std::string_view data, int timeout_ms, int stop_fd);

// True for an accept(2) error that means this process or system is out of descriptors or
// memory: the listener stays readable, so waiting on it again at once would spin.
bool outOfDescriptors(int error);

// The numeric address of this end or the other end of a connected socket, and the local port.
std::string localHost(int fd);
std::string peerHost(int fd);
std::uint16_t localPort(int fd);

// Splits received bytes into lines of at most max_line bytes.
class LineBuffer {
public:
    enum class Result { Line, Incomplete, TooLong };

    explicit LineBuffer(std::size_t max_line) : max_line_(max_line) {}

    void append(const char* data, std::size_t size) { buffer_.append(data, size); }
    // The next complete line, without its line feed (and carriage return).
    Result take(std::string& line);
    // Bytes received and not yet taken: the start of an unfinished line.
    std::size_t size() const { return buffer_.size(); }

private:
    std::size_t max_line_;
    std::string buffer_;
};

// Reads lines from one connected socket.
class LineReader {
public:
    enum class Result { Line, Timeout, Closed, TooLong, Stopped };

    LineReader(int fd, std::size_t max_line) : fd_(fd), buffer_(max_line) {}

    // Waits up to timeout_ms for the next complete line.
    Result next(std::string& line, int timeout_ms, int stop_fd);

private:
    int fd_;
    LineBuffer buffer_;
};

}  // namespace rvx::discovery
