#include "core/video_timeline.h"

#include <gtest/gtest.h>

namespace {

using patternfeed::VideoTimeline;

constexpr std::int64_t kStart = 17'000'000'000'000'000;  // 100 ns units
constexpr int k25 = 2;        // 30000/1200
constexpr int k2997 = 3;      // 30000/1001

// Frames sent early (as a clocked sender's caller always is) are stamped on the rate's grid from
// the first one, counted rather than added up, so that 30000/1001 never drifts.
TEST(VideoTimeline, ClockedFramesFollowTheirRateFromTheFirst) {
    VideoTimeline timeline;
    EXPECT_EQ(timeline.nextFrame(kStart, k25), kStart);
    for (std::int64_t k = 1; k < 100; ++k) ASSERT_EQ(timeline.nextFrame(kStart + k * 400'000 - 350'000, k25), kStart + k * 400'000);

    VideoTimeline ntsc;
    ntsc.nextFrame(kStart, k2997);
    std::int64_t last = 0;
    for (std::int64_t k = 1; k <= 30'000; ++k) last = ntsc.nextFrame(kStart + k * 333'667 - 300'000, k2997);
    EXPECT_EQ(last, kStart + 10'010'000'000);  // 30,000 frames: exactly 1001 s
}

TEST(VideoTimeline, ANewRateALongHoldUpOrANewSenderStartsAgain) {
    VideoTimeline timeline;
    timeline.nextFrame(kStart, k25);
    timeline.nextFrame(kStart + 10, k25);
    // Another rate: the grid starts at the frame that brings it.
    EXPECT_EQ(timeline.nextFrame(kStart + 500'000, k2997), kStart + 500'000);
    EXPECT_EQ(timeline.nextFrame(kStart + 600'000, k2997), kStart + 500'000 + 333'666);
    // Less than a second behind its grid, a frame keeps its place; more, and the grid starts again.
    EXPECT_EQ(timeline.nextFrame(kStart + 500'000 + 2 * 333'666 + 9'000'000, k2997), kStart + 500'000 + 667'333);
    const std::int64_t late = kStart + 30'000'000;
    EXPECT_EQ(timeline.nextFrame(late, k2997), late);
    timeline.restart();
    EXPECT_EQ(timeline.nextFrame(late + 77, k2997), late + 77);
}

TEST(VideoTimeline, UnclockedFramesGoAtOnce) {
    VideoTimeline timeline;
    for (const int code : {patternfeed::kBenchmarkRateCode, patternfeed::kFastTwentyFiveRateCode}) {
        EXPECT_EQ(timeline.nextFrame(kStart, code), kStart);
        EXPECT_EQ(timeline.nextFrame(kStart + 3, code), kStart + 3);
    }
    EXPECT_EQ(VideoTimeline::frameInterval(patternfeed::kBenchmarkRateCode), 0.0);
    EXPECT_EQ(VideoTimeline::frameInterval(patternfeed::kFastTwentyFiveRateCode), 396'000.0);
    EXPECT_EQ(VideoTimeline::frameInterval(k25), 400'000.0);
    EXPECT_EQ(VideoTimeline::frameInterval(patternfeed::kOneFpsRateCode), 10'000'000.0);
}

}  // namespace
