// Wall-clock time for pacing, and the monotonic host clock.
#pragma once

#include <cstdint>

namespace common {

std::int64_t wallClockMs();
std::int64_t wallClockUs();

// Sleep in 500 µs steps until the wall clock reaches the deadline; returns at once if it has.
void waitUntilMs(std::int64_t deadline_ms);
void waitUntilUs(std::int64_t deadline_us);

// Monotonic clock (CLOCK_MONOTONIC) in 100 ns units; never jumps with the wall clock.
std::int64_t hostClock100ns();

// Notes a start time and gives the whole milliseconds elapsed since.
class Stopwatch {
public:
    Stopwatch();
    void start();
    std::int64_t elapsedMs() const;

private:
    std::int64_t start_us_;
};

}  // namespace common
