/*
 * Works out each timecode afresh from an origin and a frame count instead of adding up rounded
 * intervals, so rounding errors do not build up.
 */
#include "core/video_timeline.h"

#include "core/sender_readings.h"

namespace patternfeed {
namespace {

constexpr std::int64_t kUnitsPerSecond = 10'000'000;
constexpr std::int64_t kMaxLagUnits = kUnitsPerSecond;

}  // namespace

std::int64_t VideoTimeline::due(std::int64_t frame) const {
    // 128-bit products: hours of frames times the rate terms overflow 64 bits.
    __extension__ using WideInt = __int128;
    // Multiplying before dividing loses only the final fraction: at 30000/1001, frame 30 falls
    // 10,010,000 units after the origin.
    return origin_ + static_cast<std::int64_t>(static_cast<WideInt>(frame) * kUnitsPerSecond * denominator_ / numerator_);
}

std::int64_t VideoTimeline::nextFrame(std::int64_t now, int frame_rate_code) {
    const FrameRate& rate = kFrameRates[static_cast<std::size_t>(frame_rate_code)];
    // An unclocked frame leaves the origin and the count as they were.
    if (!rate.clocked) return now;
    const bool new_rate = rate.numerator != numerator_ || rate.denominator != denominator_;
    // The order of the tests matters: before the first clocked frame numerator_ is 0, and due()
    // would divide by it.
    if (frames_ < 0 || new_rate || now - due(frames_) > kMaxLagUnits) {
        origin_ = now;
        frames_ = 0;
        numerator_ = rate.numerator;
        denominator_ = rate.denominator;
    }
    return due(frames_++);
}

double VideoTimeline::frameInterval(int frame_rate_code) {
    const FrameRate& rate = kFrameRates[static_cast<std::size_t>(frame_rate_code)];
    if (rate.clocked) return static_cast<double>(kUnitsPerSecond) * rate.denominator / rate.numerator;
    // 26FPS@25FPS waits a fixed interval before each unscaled frame; the benchmark is unpaced.
    return frame_rate_code == kFastTwentyFiveRateCode ? FixedIntervalDeadline::kIntervalUs * 10.0 : 0.0;
}

}  // namespace patternfeed
