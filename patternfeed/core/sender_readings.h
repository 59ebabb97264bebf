// The frame-rate, data-rate and connection readings of the video sender thread. Fed with each
// frame sent and the time in microseconds, so that the benchmark's thousands of frames a second
// still read true; gives the indicator texts when a reading is due.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace patternfeed {

struct Reading {
    std::optional<std::string> frame_rate;  // " %.2f FPS"
    std::optional<std::string> data_rate;   // "%.2f MBits/Sec"
    std::optional<std::string> connections; // "%d connections"
};

class SenderReadings {
public:
    // Before a send: notes the time of the first frame after a reading.
    void frameStarting(std::int64_t now_us);

    // After a send of `bytes` with `connections` receivers. Gives a reading once
    // `frames_per_reading` frames have gone out since the last one.
    std::optional<Reading> frameSent(std::int64_t now_us, std::size_t bytes, int connections, int frames_per_reading);

private:
    int frames_ = 0;
    std::int64_t first_frame_us_ = 0;
    std::int64_t last_reading_us_ = 0;
    std::uint64_t bytes_ = 0;
};

// Sending times of "26FPS@25FPS": every frame 39,600 us after the previous, the first 39,600 us
// after the first call. Counted from the first deadline, so it never drifts.
class FixedIntervalDeadline {
public:
    static constexpr std::int64_t kIntervalUs = 39600;
    std::int64_t next(std::int64_t now_us);

private:
    std::int64_t first_us_ = 0;
    std::int64_t count_ = 0;
};

}  // namespace patternfeed
