#include "core/sender_readings.h"

#include <gtest/gtest.h>

namespace {

TEST(SenderReadings, TwentyFiveFramesASecondGiveOneReadingASecond) {
    patternfeed::SenderReadings readings;
    const std::int64_t start = 1'700'000'000'000;
    std::vector<patternfeed::Reading> taken;
    for (int frame = 0; frame < 75; ++frame) {
        readings.frameStarting(start + frame * 40);
        if (auto reading = readings.frameSent(start + (frame + 1) * 40, 4147200, 2, 25)) taken.push_back(*reading);
    }
    ASSERT_EQ(taken.size(), 3u);
    for (const auto& reading : taken) {
        EXPECT_EQ(reading.frame_rate, " 25.00 FPS");
        EXPECT_EQ(reading.data_rate, "829.44 MBits/Sec");  // 25 x 4,147,200 bytes a second
        EXPECT_EQ(reading.connections, "2 connections");
    }
}

TEST(SenderReadings, OneFrameASecondReadsEveryFrame) {
    patternfeed::SenderReadings readings;
    for (int frame = 0; frame < 3; ++frame) {
        readings.frameStarting(5000 + frame * 1000);
        const auto reading = readings.frameSent(5000 + frame * 1000 + 1000, 1000, 0, 1);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->frame_rate, " 1.00 FPS");
        EXPECT_EQ(reading->connections, "0 connections");
    }
}

TEST(SenderReadings, FramesFasterThanAMillisecondEachGiveNoFrameRate) {
    patternfeed::SenderReadings readings;
    std::optional<patternfeed::Reading> reading;
    for (int frame = 0; frame < 100; ++frame) {
        readings.frameStarting(9000);
        reading = readings.frameSent(9050, 10, 1, 100);
    }
    ASSERT_TRUE(reading);
    EXPECT_FALSE(reading->frame_rate);
    EXPECT_EQ(reading->data_rate, "0.16 MBits/Sec");
}

TEST(SenderReadings, FixedIntervalDeadlinesDoNotDrift) {
    patternfeed::FixedIntervalDeadline deadline;
    EXPECT_EQ(deadline.next(1'000'000), 1'039'600);
    EXPECT_EQ(deadline.next(1'500'000), 1'079'200);  // a late caller does not shift later deadlines
    for (int i = 0; i < 997; ++i) deadline.next(0);
    EXPECT_EQ(deadline.next(0), 1'000'000 + 1000 * 39'600);
}

}  // namespace
