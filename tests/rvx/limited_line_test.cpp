// The limiter that keeps floods of bad peers from flooding standard error.
#include "log/limited_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rvx::log::LineLimiter;
using namespace std::chrono_literals;

TEST(LineLimiter, OneLineASecondPerKindWithTheCountOfThoseHeldBack) {
    LineLimiter limiter;
    // The times are made up and passed in, so the test runs without sleeping and the results do
    // not depend on the machine's speed.
    const auto start = LineLimiter::Clock::time_point() + 100s;
    EXPECT_TRUE(limiter.take("refused", start).print);
    // These calls fall 10 to 500 ms after the printed line, inside its second, so all 50 are held
    // back and counted.
    for (int i = 1; i <= 50; ++i) {
        const auto decision = limiter.take("refused", start + i * 10ms);
        EXPECT_FALSE(decision.print);
    }
    // Another kind has a budget of its own.
    EXPECT_TRUE(limiter.take("malformed", start + 20ms).print);

    // Exactly one second later is enough to print again. That line reports the 50 and resets the
    // count, so the following one reports 0.
    const auto next = limiter.take("refused", start + 1s);
    EXPECT_TRUE(next.print);
    EXPECT_EQ(next.held_back, 50u);
    const auto after = limiter.take("refused", start + 2s + 1ms);
    EXPECT_TRUE(after.print);
    EXPECT_EQ(after.held_back, 0u);
}

TEST(LineLimiter, PrintsTheFirstLineAndHoldsTheRestOfABurst) {
    testing::internal::CaptureStderr();
    int printed = 0;
    // Each call returns whether it printed. This one reads the real clock, so the loop has to
    // finish within a second.
    for (int i = 0; i < 1000; ++i) printed += rvx::log::limitedLine("test burst", "rvx: a burst line");
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(output, "rvx: a burst line\n");
}

}  // namespace
