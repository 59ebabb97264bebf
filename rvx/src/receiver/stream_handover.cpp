/*
 * Merges two streams of timestamped messages during a move, judging repeats per kind. The old
 * stream's messages pass at once while the new one's are held; the first new message past the
 * deadline or the size limits flushes the hold and shuts the old stream out.
 */
#include "receiver/stream_handover.h"

namespace rvx {
namespace {

// Beyond the old stream's latency, for the scheduling of its receiving thread.
constexpr auto kHoldMargin = std::chrono::milliseconds(200);

}  // namespace

void StreamHandover::begin(Clock::time_point now, std::chrono::milliseconds old_latency) {
    state_ = State::moving;
    hold_until_ = now + old_latency + kHoldMargin;
}

bool StreamHandover::takeFromOld(Kind kind, std::int64_t timestamp) {
    if (state_ == State::before) return true;
    if (state_ == State::finished || timestamp <= taken_[kind]) return false;
    taken_[kind] = timestamp;
    // Caught up with the group's first picture held back: the rest is the group's.
    for (const Message& held : held_) {
        if (held.kind == kVideo) {
            // An expired deadline releases nothing by itself: the old stream keeps passing until
            // the next takeFromNew() call flushes.
            if (kind == kVideo && timestamp >= held.timestamp) hold_until_ = Clock::time_point{};
            break;
        }
    }
    return true;
}

std::vector<StreamHandover::Message> StreamHandover::takeFromNew(Message message, Clock::time_point now) {
    std::vector<Message> taken;
    if (state_ == State::moving) {
        if (now < hold_until_ && held_.size() < kMaxHeldMessages &&
            held_bytes_ + message.bytes.size() <= kMaxHeldBytes) {
            held_bytes_ += message.bytes.size();
            held_.push_back(std::move(message));
            return taken;
        }
        // Queued even when over the limits, so it leaves behind the earlier messages and through
        // the same filter.
        held_.push_back(std::move(message));
        for (Message& held : held_) {
            // With video taken up to 100, held pictures 80, 100 and 120 yield only 120.
            if (held.timestamp <= taken_[held.kind]) continue;
            taken_[held.kind] = held.timestamp;
            taken.push_back(std::move(held));
        }
        held_.clear();
        held_bytes_ = 0;
        state_ = State::finished;
        return taken;
    }
    taken.push_back(std::move(message));
    return taken;
}

void StreamHandover::reset() { *this = StreamHandover(); }

}  // namespace rvx
