// A connection's move from the stream that carried its pictures and sound (TCP, unicast UDP or
// RUDP) to its source's multicast group, without pictures lost or shown twice: both streams run
// side by side for a moment and carry the same messages, the old one later by up to its latency.
// Messages of the group are held back until the old stream has caught up with them (or could
// have), each message is taken once, and none older than one already taken.
#pragma once

#include "wire/bytes.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

namespace rvx {

class StreamHandover {
public:
    using Clock = std::chrono::steady_clock;
    enum Kind : std::size_t { kVideo, kAudio };
    struct Message {
        Kind kind = kVideo;
        std::int64_t timestamp = 0;  // the sender's, the same on both streams
        Bytes bytes;
    };

    // Held back at most: the group's messages of more than a second at high rates.
    static constexpr std::size_t kMaxHeldMessages = 256;
    static constexpr std::size_t kMaxHeldBytes = 128u << 20;

    // The move starts: the old stream's messages come up to `old_latency` after the group's.
    void begin(Clock::time_point now, std::chrono::milliseconds old_latency);
    // Before, during and after a move: whether a message of the old stream is to be taken.
    bool takeFromOld(Kind kind, std::int64_t timestamp);
    // A message of the group: what to take now, in order; nothing while it is held back.
    std::vector<Message> takeFromNew(Message message, Clock::time_point now);
    // True once the old stream has nothing more to give; it can be stopped.
    bool finished() const { return state_ == State::finished; }
    // A new connection: no move.
    void reset();

private:
    enum class State { before, moving, finished };
    State state_ = State::before;
    Clock::time_point hold_until_;
    std::deque<Message> held_;
    std::size_t held_bytes_ = 0;
    std::int64_t taken_[2] = {INT64_MIN, INT64_MIN};
};

}  // namespace rvx
