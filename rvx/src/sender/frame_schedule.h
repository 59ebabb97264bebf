// Paces sends on an absolute schedule: the time of unit k is origin + k / rate, computed from the
// count rather than by adding intervals, so rates such as 30000/1001 never drift.
#pragma once

#include <cstdint>

namespace rvx {

class FrameSchedule {
public:
    // Waits until the next `units` (frames, fields as half frames, or samples) are due at
    // `rate_n / rate_d` units a second; returns their timecode (100 ns since the Unix epoch).
    // A change of rate, or falling more than a second behind, starts a new schedule.
    std::int64_t waitForTurn(std::int64_t units, std::int64_t rate_n, std::int64_t rate_d);

private:
    std::int64_t origin_ns_ = 0;         // monotonic clock at unit 0
    std::int64_t origin_wall_100ns_ = 0; // wall clock at unit 0
    std::int64_t count_ = 0;             // units scheduled so far
    std::int64_t rate_n_ = 0;
    std::int64_t rate_d_ = 0;
};

// The wall clock in 100 ns units since the Unix epoch, as stamped timecodes and timestamps use.
std::int64_t wallClock100ns();
std::int64_t monotonicNs();

}  // namespace rvx
