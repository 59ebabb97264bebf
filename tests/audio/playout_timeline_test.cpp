#include "playout_timeline.h"

#include <gtest/gtest.h>

namespace {

// At 1000 Hz a frame lasts 10,000 host units of 100 ns.
constexpr int kRate = 1000;
constexpr std::int64_t kFrame = 10'000;
constexpr std::int64_t kT0 = 50'000'000;

TEST(PlayoutTimeline, HeardFrameFollowsTheDeviceLatencyAndStopsAtWhatWasWritten) {
    audio::PlayoutTimeline timeline(kRate);
    EXPECT_EQ(timeline.audibleSampleTime(kT0), 0);

    // Device frame 0 is heard at kT0 + 20 frames of latency.
    timeline.anchor(kT0 + 20 * kFrame);
    timeline.advance(100, true);
    EXPECT_EQ(timeline.writeSampleTime(), 100);
    EXPECT_EQ(timeline.audibleSampleTime(kT0), 0);
    EXPECT_EQ(timeline.audibleSampleTime(kT0 + 50 * kFrame), 30);
    // A late device: nothing beyond the written frames is heard.
    EXPECT_EQ(timeline.audibleSampleTime(kT0 + 500 * kFrame), 100);
    // Never backwards, even when asked about an earlier moment.
    EXPECT_EQ(timeline.audibleSampleTime(kT0 + 50 * kFrame), 100);
}

TEST(PlayoutTimeline, FramesWrittenWhileNotPlayingHoldTheTimeline) {
    audio::PlayoutTimeline timeline(kRate);
    timeline.anchor(kT0);
    timeline.advance(30, false);  // primed: silence before the start
    timeline.advance(100, true);  // device frames 30..129 carry timeline 0..99
    timeline.advance(50, false);  // paused: device frames 130..179 hold at 100
    timeline.advance(40, true);   // resumed: device frames 180..219 carry 100..139
    EXPECT_EQ(timeline.writeSampleTime(), 140);

    EXPECT_EQ(timeline.audibleSampleTime(kT0 + 10 * kFrame), 0);
    EXPECT_EQ(timeline.audibleSampleTime(kT0 + 80 * kFrame), 50);
    EXPECT_EQ(timeline.audibleSampleTime(kT0 + 140 * kFrame), 100);
    EXPECT_EQ(timeline.audibleSampleTime(kT0 + 175 * kFrame), 100);
    EXPECT_EQ(timeline.audibleSampleTime(kT0 + 200 * kFrame), 120);
}

TEST(PlayoutTimeline, RestartBeginsAgainAtZero) {
    audio::PlayoutTimeline timeline(kRate);
    timeline.anchor(kT0);
    timeline.advance(100, true);
    EXPECT_EQ(timeline.audibleSampleTime(kT0 + 100 * kFrame), 100);

    timeline.restart();
    EXPECT_EQ(timeline.writeSampleTime(), 0);
    EXPECT_EQ(timeline.audibleSampleTime(kT0 + 100 * kFrame), 0);
    timeline.anchor(kT0 + 100 * kFrame);
    timeline.advance(60, true);
    EXPECT_EQ(timeline.audibleSampleTime(kT0 + 140 * kFrame), 40);
}

TEST(PlayoutTimeline, ManyPausesKeepTheNewestStretchExact) {
    audio::PlayoutTimeline timeline(kRate);
    timeline.anchor(kT0);
    for (int round = 0; round < 100; ++round) {
        timeline.advance(10, true);
        timeline.advance(5, false);
    }
    // Device frames 1485..1494 carry timeline 990..999 (the last playing stretch).
    EXPECT_EQ(timeline.writeSampleTime(), 1000);
    EXPECT_EQ(timeline.audibleSampleTime(kT0 + 1490 * kFrame), 995);
    EXPECT_EQ(timeline.audibleSampleTime(kT0 + 1500 * kFrame), 1000);
}

}  // namespace
