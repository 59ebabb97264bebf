// Wire messages cut into datagrams for the UDP, multicast and reliable UDP transports, and put
// together again. Every datagram carries the stream's token, the message's numbers and its place
// in the message, so that a receiver takes only its own sender's datagrams and can tell a message
// with a missing piece from a whole one: such a message is dropped whole and counted, never
// handed on cut short. The message's number among those of its kind (pictures, sound, others)
// lets the receiver count the messages of which no datagram arrived, kind by kind.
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

// Kind numbers wrap at 24 bits, the room the datagram header gives them.
inline constexpr std::uint32_t kKindNumberMask = 0xffffff;

struct DatagramHeader {
    std::uint64_t token = 0;
    std::uint32_t message_number = 0;  // counts up by one for each message of the stream
    std::uint32_t message_bytes = 0;   // the whole message's length
    std::uint16_t fragment = 0;        // this datagram's place, 0 to fragments - 1
    std::uint16_t fragments = 0;
    std::uint8_t message_type = 0;     // the wire message type, for counting what was lost
    std::uint32_t kind_number = 0;     // counts up by one for each message of this kind (24 bits)
};

// What a loss is counted under: pictures (type 3), sound (type 4), or anything else.
enum class MessageKind : std::size_t { video, audio, other };
inline constexpr std::size_t kMessageKinds = 3;
MessageKind messageKind(std::uint8_t message_type);

// The numbers a stream's sender gives its messages, one after the other: one count over the
// whole stream and one for each kind. A sender keeps one numbering per stream.
class MessageNumbering {
public:
    explicit MessageNumbering(std::uint32_t first_number = 1) : next_message_(first_number) {}
    // The numbers of the next message of this type; both counts move on.
    void next(std::uint8_t message_type, std::uint32_t& message_number, std::uint32_t& kind_number);

private:
    std::uint32_t next_message_;
    std::uint32_t next_of_kind_[kMessageKinds] = {1, 1, 1};
};

// The byte range of fragment `index` when `message_bytes` are cut into `fragments` pieces of
// equal size but the last; false when the numbers describe no such cut.
bool fragmentRange(std::uint32_t message_bytes, std::uint16_t fragments, std::uint16_t index, std::size_t& offset,
                   std::size_t& length);

// Cuts a whole wire message into datagrams of at most `datagram_bytes`, numbered by the stream's
// `numbering`, and hands each to `emit`, which returns false to stop. False when the message is
// too large for a datagram stream (it then takes no number) or emit failed.
bool sendFragmented(const Bytes& message, std::uint64_t token, MessageNumbering& numbering,
                    std::size_t datagram_bytes, const std::function<bool(const std::uint8_t*, std::size_t)>& emit);

// Takes the datagrams of one stream and returns each message once all its pieces are in, in the
// order of their numbers: a message whose pieces come after a later one was handed on is dropped.
// Memory is bounded: at most kMaxMessagesInProgress messages and kMaxBytesInProgress bytes are
// held; the oldest incomplete message goes to make room.
//
// A message is lost when it is never handed on: a piece went missing, it had to make room, none
// of its datagrams arrived, or they came after a later message. Losses are counted from the gaps
// in the kind numbers of the messages handed on, once for each message, when the next message of
// its kind is handed on. They count from the first whole message of each kind on: what comes
// before it may be the end of a message begun before the receiver joined. Repeated datagrams and
// pieces that come out of order but complete their messages in turn count nothing.
class Reassembler {
public:
    static constexpr std::size_t kMaxMessagesInProgress = 8;
    static constexpr std::size_t kMaxBytesInProgress = 160u << 20;
    // A message numbered further ahead of the newest one handed on than this, or further behind,
    // starts the count over, as from a sender that started its numbers again; nothing is counted
    // lost for the jump. Ahead, 65536 messages are about ten minutes of 60 fps pictures with their
    // sound: a longer silence than any a live connection rides out, while counting the jump would
    // let one datagram of a hostile sender claim up to two billion lost frames (a clamped count
    // would still claim a loss that never happened). Behind, no network holds back a datagram
    // for a thousand messages. (Our senders take a new token for every stream, so only a broken
    // or hostile one starts over under the same token.)
    static constexpr std::uint32_t kMaxNumberJump = 1u << 16;
    static constexpr std::uint32_t kMaxNumberLag = 1024;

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
    // The bytes of the messages in progress, at most kMaxBytesInProgress.
    std::size_t bytesInProgress() const { return bytes_in_progress_; }

private:
    struct Partial {
        DatagramHeader header;
        Bytes bytes;
        std::vector<bool> arrived;
        std::uint32_t missing = 0;
    };

    // The newest message of a kind handed on, where the next one's gap is measured from.
    struct Handed {
        std::uint32_t message_number = 0;
        std::uint32_t kind_number = 0;
        std::uint64_t handed_count = 0;  // messages of any kind handed on up to this one
    };

    void drop(std::map<std::uint32_t, Partial>::iterator it);
    void markFinished(std::uint32_t number);
    // A message number too far from the stream's for a live stream: the count starts over.
    bool startsOver(std::uint32_t number) const;
    void startOver();
    // Counts the messages of this one's kind that were skipped since the last one handed on.
    void countGap(const DatagramHeader& header);
    // Message numbers wrap: a is older than b when it lies less than half the range behind.
    static bool older(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

    std::uint64_t token_;
    std::map<std::uint32_t, Partial> partial_;
    std::size_t bytes_in_progress_ = 0;
    // The newest message handed on or dropped; older datagrams are late and go unused.
    std::optional<std::uint32_t> finished_before_;
    std::optional<Handed> handed_[kMessageKinds];
    std::uint64_t handed_count_ = 0;
    Losses losses_;
};

std::optional<DatagramHeader> parseDatagramHeader(const std::uint8_t* datagram, std::size_t size);

}  // namespace rvx::transport
