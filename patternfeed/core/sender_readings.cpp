/*
 * Counts frames and bytes between readings and turns them into indicator texts, and works out the
 * fixed sending times. Each send needs frameStarting before it and frameSent after it; the times
 * passed in are the only clock.
 */
#include "core/sender_readings.h"

#include <cstdio>

namespace patternfeed {
namespace {

std::string formatted(const char* format, auto value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

constexpr double kMicrosecondsPerSecond = 1e6;

}  // namespace

void SenderReadings::frameStarting(std::int64_t now_us) {
    if (frames_ == 0) first_frame_us_ = now_us;
    // The first data rate counts from the first frame, not from the clock's origin.
    if (last_reading_us_ == 0) last_reading_us_ = now_us;
}

std::optional<Reading> SenderReadings::frameSent(std::int64_t now_us, std::size_t bytes, int connections,
                                                 int frames_per_reading) {
    ++frames_;
    bytes_ += bytes;
    if (frames_ < frames_per_reading) return std::nullopt;

    Reading reading;
    const std::int64_t elapsed_us = now_us - first_frame_us_;
    // With no time elapsed the rate stays empty rather than dividing by zero, but the frame count
    // still starts again.
    if (elapsed_us > 0)
        reading.frame_rate = formatted(" %.2f FPS", frames_ * kMicrosecondsPerSecond / static_cast<double>(elapsed_us));
    frames_ = 0;
    const std::int64_t since_reading_us = now_us - last_reading_us_;
    if (since_reading_us > 0) {
        const double bits_per_second =
            static_cast<double>(bytes_) * kMicrosecondsPerSecond / static_cast<double>(since_reading_us) * 8.0;
        reading.data_rate = formatted("%.2f MBits/Sec", bits_per_second * 1e-6);
        reading.connections = formatted("%d connections", connections);
        last_reading_us_ = now_us;
        // Reset only together with the time, so the bytes of a skipped reading count in the next
        // one.
        bytes_ = 0;
    }
    return reading;
}

std::int64_t FixedIntervalDeadline::next(std::int64_t now_us) {
    // A first call at 1,000,000 gives 1,039,600 and the second 1,079,200, whatever time it passes
    // in.
    if (count_ == 0) first_us_ = now_us + kIntervalUs;
    return first_us_ + kIntervalUs * count_++;
}

}  // namespace patternfeed
