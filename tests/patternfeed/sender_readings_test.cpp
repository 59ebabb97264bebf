#include "core/sender_readings.h"

#include <gtest/gtest.h>

namespace {

TEST(SenderReadings, TwentyFiveFramesASecondGiveOneReadingASecond) {
    patternfeed::SenderReadings readings;
    const std::int64_t start = 1'700'000'000'000'000;
    std::vector<patternfeed::Reading> taken;
    for (int frame = 0; frame < 75; ++frame) {
        readings.frameStarting(start + frame * 40'000);
        if (auto reading = readings.frameSent(start + (frame + 1) * 40'000, 4147200, 2, 25)) taken.push_back(*reading);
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
        readings.frameStarting(5'000'000 + frame * 1'000'000);
        const auto reading = readings.frameSent(5'000'000 + frame * 1'000'000 + 1'000'000, 1000, 0, 1);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->frame_rate, " 1.00 FPS");
        EXPECT_EQ(reading->connections, "0 connections");
    }
}

// The benchmark sends far more than 1000 frames a second: each frame then takes less than a
// millisecond, and the reading still counts them all.
TEST(SenderReadings, FramesShorterThanAMillisecondReadTrue) {
    struct Case {
        std::int64_t frame_us;  // the time each of the 100 frames takes
        std::size_t bytes;      // sent per frame
        const char* frame_rate;
        const char* data_rate;
    };
    const Case cases[] = {{500, 10, " 2000.00 FPS", "0.16 MBits/Sec"},
                          {800, 4147200, " 1250.00 FPS", "41472.00 MBits/Sec"},
                          {37, 1000, " 27027.03 FPS", "216.22 MBits/Sec"},
                          {1, 1, " 1000000.00 FPS", "8.00 MBits/Sec"}};
    for (const Case& c : cases) {
        patternfeed::SenderReadings readings;
        std::optional<patternfeed::Reading> reading;
        const std::int64_t start = 9'000'000;
        for (int frame = 0; frame < 100; ++frame) {
            readings.frameStarting(start + frame * c.frame_us);
            reading = readings.frameSent(start + (frame + 1) * c.frame_us, c.bytes, 1, 100);
            ASSERT_EQ(reading.has_value(), frame == 99) << c.frame_us << " us, frame " << frame;
        }
        EXPECT_EQ(reading->frame_rate, c.frame_rate) << c.frame_us << " us";
        EXPECT_EQ(reading->data_rate, c.data_rate) << c.frame_us << " us";
    }
}

// Frames that take no measurable time at all give no frame rate rather than a division by zero.
TEST(SenderReadings, NoElapsedTimeGivesNoFrameRate) {
    patternfeed::SenderReadings readings;
    std::optional<patternfeed::Reading> reading;
    for (int frame = 0; frame < 10; ++frame) {
        readings.frameStarting(7'000'000);
        reading = readings.frameSent(7'000'000, 10, 1, 10);
    }
    ASSERT_TRUE(reading);
    EXPECT_FALSE(reading->frame_rate);
    EXPECT_FALSE(reading->data_rate);
}

TEST(SenderReadings, FixedIntervalDeadlinesDoNotDrift) {
    patternfeed::FixedIntervalDeadline deadline;
    EXPECT_EQ(deadline.next(1'000'000), 1'039'600);
    EXPECT_EQ(deadline.next(1'500'000), 1'079'200);  // a late caller does not shift later deadlines
    for (int i = 0; i < 997; ++i) deadline.next(0);
    EXPECT_EQ(deadline.next(0), 1'000'000 + 1000 * 39'600);
}

}  // namespace
