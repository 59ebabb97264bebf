// The two ends of a datagram transport as the sender's connections and the receiver see them.
// A link carries whole wire messages (video and audio) cut into datagrams; a source gives back
// the datagrams of its one sender, for a Reassembler to put together.
#pragma once

#include "wire/bytes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rvx::transport {

// Called only from the connection's writer thread.
class MediaLink {
public:
    virtual ~MediaLink() = default;
    // Sends one whole message; false when the link has failed (the connection then ends).
    virtual bool send(const Bytes& message) = 0;
    // How long the link must stay open after its last send for what it sent to arrive: plain
    // datagrams are on their way once sent; RUDP sends lost ones again within its latency.
    virtual std::chrono::milliseconds drainTime() const { return {}; }
};

// Called only from the receiver's media thread; stop() from any thread.
class MediaSource {
public:
    virtual ~MediaSource() = default;
    enum class Result { datagram, timed_out, failed };
    // The next datagram from the sender (others are dropped and counted), at most `capacity`
    // bytes, waiting at most timeout_ms.
    virtual Result receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& size, int timeout_ms) = 0;
    // Wakes and ends a receive in progress and every later one.
    virtual void stop() = 0;
    // Datagrams from other addresses, dropped unread.
    virtual std::int64_t strayDatagrams() const = 0;
};

}  // namespace rvx::transport
