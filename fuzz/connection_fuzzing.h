// What the connection fuzzers share: a socket pair whose one end a real connection reads as its
// peer, how many of the fed bytes it took, and how far the protocol lets it read them.
#pragma once

#include "net/socket.h"
#include "wire/messages.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace rvx::fuzzing {

// `peer` is the fuzzer's end; `connection` goes to the code under test, and `watch` (the same
// socket) stays with the fuzzer, to see what is left unread after the connection has ended.
struct FedConnection {
    int peer = -1;
    net::Socket connection;
    int watch = -1;

    // The bytes go in whole (the pair's buffer holds far more than the fuzzer's inputs), then the
    // end of the stream, so that every read ends.
    FedConnection(const std::uint8_t* data, std::size_t size) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
        peer = fds[0];
        connection = net::Socket(fds[1]);
        watch = dup(fds[1]);
        if (size > 0 && send(peer, data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) std::abort();
        shutdown(peer, SHUT_WR);
    }
    ~FedConnection() {
        close(peer);
        close(watch);
    }
    FedConnection(const FedConnection&) = delete;
    FedConnection& operator=(const FedConnection&) = delete;

    std::size_t unread() const {
        int queued = 0;
        if (ioctl(watch, FIONREAD, &queued) != 0) std::abort();
        return static_cast<std::size_t>(queued);
    }

    // Everything the code under test wrote to its peer.
    std::string replies() const {
        std::string out;
        char buffer[4096];
        for (ssize_t got; (got = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) out.append(buffer, got);
        return out;
    }
};

// The furthest a reader may read of `data`: the end of the first header its state refuses (its
// payload unread), or everything. The first message is taken in `first`, the later ones in `later`.
inline std::size_t readableBytes(const std::uint8_t* data, std::size_t size, wire::TypeSet first, wire::TypeSet later) {
    std::size_t at = 0;
    bool began = false;
    std::string error;
    while (size - at >= wire::kHeaderBytes) {
        const auto header = wire::parseHeader(data + at, began ? later : first, error);
        if (!header) return at + wire::kHeaderBytes;
        at += wire::kHeaderBytes;
        if (header->length >= size - at) return size;
        at += header->length;
        began = true;
    }
    return size;
}

}  // namespace rvx::fuzzing
