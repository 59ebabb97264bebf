// Wire messages cut into datagrams for the UDP, multicast and reliable UDP transports, and put
// together again. Every datagram carries the stream's token, the message's number and its place
// in the message, so that a receiver takes only its own sender's datagrams and can tell a message
// with a missing piece from a whole one: such a message is dropped whole and counted, never
// handed on cut short.
#pragma once

#include "wire/bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rvx::transport {

inline constexpr std::size_t kDatagramHeaderBytes = 28;
// Datagrams of at most this many bytes fit an Ethernet MTU of 1500 with the IPv4 or IPv6 and
// UDP headers in front of them.
inline constexpr std::size_t kMaxDatagramBytes = 1400;
// The largest wire message a datagram stream carries: a compressed 8K picture with room to spare.
// Larger ones go over TCP or not at all.
inline constexpr std::size_t kMaxDatagramMessageBytes = 64 << 20;

struct DatagramHeader {
    std::uint64_t token = 0;
    std::uint32_t message_number = 0;  // counts up by one for each message of the stream
    std::uint32_t message_bytes = 0;   // the whole message's length
    std::uint16_t fragment = 0;        // this datagram's place, 0 to fragments - 1
    std::uint16_t fragments = 0;
    std::uint8_t message_type = 0;     // the wire message type, for counting what was lost
};

// The byte range of fragment `index` when `message_bytes` are cut into `fragments` pieces of
// equal size but the last; false when the numbers describe no such cut.
bool fragmentRange(std::uint32_t message_bytes, std::uint16_t fragments, std::uint16_t index, std::size_t& offset,
                   std::size_t& length);

// Cuts a whole wire message into datagrams of at most `datagram_bytes` and hands each to
// `emit`, which returns false to stop. False when the message is too large for a datagram
// stream or emit failed.
bool sendFragmented(const Bytes& message, std::uint64_t token, std::uint32_t message_number,
                    std::size_t datagram_bytes, const std::function<bool(const std::uint8_t*, std::size_t)>& emit);

// Takes the datagrams of one stream and returns each message once all its pieces are in.
// Memory is bounded: at most kMaxMessagesInProgress messages and kMaxBytesInProgress bytes are
// held; the oldest incomplete message goes to make room and counts as lost. Losses count from the
// first whole message on: what comes before it may be the end of a message begun before the
// receiver joined.
class Reassembler {
public:
    static constexpr std::size_t kMaxMessagesInProgress = 8;
    static constexpr std::size_t kMaxBytesInProgress = 160u << 20;

    struct Losses {
        std::int64_t video = 0;
        std::int64_t audio = 0;
        std::int64_t other = 0;
        std::int64_t refused_datagrams = 0;  // wrong token, malformed, or a message too large
    };

    explicit Reassembler(std::uint64_t token) : token_(token) {}

    // The whole message when this datagram completed one; nothing otherwise. `refusal` names
    // why a datagram was not taken (empty when it was).
    std::optional<Bytes> take(const std::uint8_t* datagram, std::size_t size, std::string& refusal);

    const Losses& losses() const { return losses_; }

private:
    struct Partial {
        DatagramHeader header;
        Bytes bytes;
        std::vector<bool> arrived;
        std::uint32_t missing = 0;
    };

    void drop(std::map<std::uint32_t, Partial>::iterator it);
    void countLoss(std::uint8_t message_type);
    void markFinished(std::uint32_t number);
    // Message numbers wrap: a is older than b when it lies less than half the range behind.
    static bool older(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

    std::uint64_t token_;
    std::map<std::uint32_t, Partial> partial_;
    std::size_t bytes_in_progress_ = 0;
    // The newest message handed on or dropped; older datagrams are late and go unused.
    std::optional<std::uint32_t> finished_before_;
    bool seen_whole_ = false;
    Losses losses_;
};

std::optional<DatagramHeader> parseDatagramHeader(const std::uint8_t* datagram, std::size_t size);

}  // namespace rvx::transport
