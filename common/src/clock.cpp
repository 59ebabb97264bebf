/*
 * Reads the wall clock and the monotonic clock and waits for wall-clock deadlines. The two have
 * different origins, so their values must not be mixed. Stopwatch and the waits use the wall
 * clock, so a clock adjustment moves their results.
 */
#include "common/clock.h"

#include <ctime>
#include <sys/time.h>
#include <unistd.h>

namespace common {
namespace {

constexpr useconds_t kWaitStep_us = 500;

}  // namespace

std::int64_t wallClockUs() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_usec;
}

std::int64_t wallClockMs() { return wallClockUs() / 1000; }

// Polls in short sleeps, so it may return slightly late; a deadline already past returns at once.
void waitUntilUs(std::int64_t deadline_us) {
    while (wallClockUs() < deadline_us) usleep(kWaitStep_us);
}

void waitUntilMs(std::int64_t deadline_ms) {
    while (wallClockMs() < deadline_ms) usleep(kWaitStep_us);
}

std::int64_t hostClock100ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 10'000'000 + now.tv_nsec / 100;
}

Stopwatch::Stopwatch() : start_us_(wallClockUs()) {}

void Stopwatch::start() { start_us_ = wallClockUs(); }

std::int64_t Stopwatch::elapsedMs() const { return (wallClockUs() - start_us_) / 1000; }

}  // namespace common
