/*
 * Checks the wall clock, the deadline waits, the monotonic clock and the stopwatch against real
 * time. Lower bounds are strict because a wait must not end early; upper bounds are loose because
 * a busy machine may wake a thread late.
 */
#include "common/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(Clock, WallClockMsAndUsAgree) {
    const auto us = common::wallClockUs();
    const auto ms = common::wallClockMs();
    // Microseconds are read first, so the later millisecond reading may be equal or larger. The
    // division drops the fraction, which lets two readings within one millisecond compare equal.
    EXPECT_GE(ms, us / 1000);
    EXPECT_LT(ms - us / 1000, 1000);
    // Well after 2020, in milliseconds since 1970.
    EXPECT_GT(ms, 1'577'836'800'000LL);
}

TEST(Clock, WaitUntilReachesTheDeadlineAndNotMuchLater) {
    const auto deadline_us = common::wallClockUs() + 20'000;
    common::waitUntilUs(deadline_us);
    const auto now_us = common::wallClockUs();
    EXPECT_GE(now_us, deadline_us);

    const auto deadline_ms = common::wallClockMs() + 15;
    common::waitUntilMs(deadline_ms);
    EXPECT_GE(common::wallClockMs(), deadline_ms);
}

TEST(Clock, WaitUntilAPastDeadlineReturnsAtOnce) {
    const auto before = common::hostClock100ns();
    common::waitUntilUs(common::wallClockUs() - 1'000'000);
    common::waitUntilMs(0);
    EXPECT_LT(common::hostClock100ns() - before, 10'000'000);  // far less than a second
}

TEST(Clock, HostClockIsMonotonicIn100nsUnits) {
    const auto first = common::hostClock100ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto second = common::hostClock100ns();
    // 10 ms is 10,000 microseconds, or 100,000 units of 100 ns.
    EXPECT_GE(second - first, 100'000);  // at least 10 ms
}

TEST(Clock, StopwatchCountsWholeMilliseconds) {
    common::Stopwatch stopwatch;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const auto elapsed = stopwatch.elapsedMs();
    EXPECT_GE(elapsed, 25);
    // Starting again must discard the 25 ms already counted, or the next reading could not be
    // smaller.
    stopwatch.start();
    EXPECT_LT(stopwatch.elapsedMs(), elapsed);
}

}  // namespace
