// Timecode labels, the drop-frame ones checked against libavutil's own timecode arithmetic.
#include "core/timecode.h"

extern "C" {
#include <libavutil/timecode.h>
}

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace feedviewer;

constexpr std::int64_t kSecond = 10'000'000;

std::string label(std::int64_t t, int n, int d, int mode) {
    char text[kTimecodeTextSize];
    formatTimecode(t, text, n, d, mode);
    return text;
}

// libavutil's label for a frame count at a drop-frame rate.
std::string referenceDropFrameLabel(int frames, int rate_n, int rate_d) {
    AVTimecode tc;
    EXPECT_EQ(av_timecode_init(&tc, AVRational{rate_n, rate_d}, AV_TIMECODE_FLAG_DROPFRAME, 0, nullptr), 0);
    char text[AV_TIMECODE_STR_SIZE];
    return av_timecode_make_string(&tc, text, frames);
}

TEST(Timecode, TimeOfDayLabels) {
    const std::int64_t someDay = 20'000LL * 86'400 * kSecond;  // midnight UTC, some day in 2024
    struct Case {
        std::int64_t t;
        int n, d;
        const char* expected;
    } cases[] = {
        {someDay + 36'000 * kSecond + kSecond / 2, 25, 1, "10:00:00:12"},
        {someDay + 36'000 * kSecond + kSecond / 2, 50, 1, "10:00:00:25"},
        {someDay + 86'399 * kSecond, 30000, 1001, "23:59:59:00"},
        // 29.97: the frame duration truncates to 333 units of 100 µs, so the last ms shows frame 30.
        {someDay + kSecond - 1, 30000, 1001, "00:00:00:30"},
        {someDay + 61 * kSecond + 990 * 10'000, 60000, 1001, "00:01:01:59"},
        {someDay + 61 * kSecond + 999 * 10'000, 60000, 1001, "00:01:01:60"},
        // No usable frame duration: frame 00.
        {someDay + kSecond / 2, 0, 1, "00:00:00:00"},
        {someDay + kSecond / 2, 20'000, 1, "00:00:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(label(c.t, c.n, c.d, kTimecodeTimeOfDay), c.expected) << c.t;
    // Unknown modes show the time of day too.
    EXPECT_EQ(label(someDay + 36'000 * kSecond, 25, 1, 7), "10:00:00:00");
}

TEST(Timecode, DropFrameCountsFromMidnight) {
    const std::int64_t someDay = 19'000LL * 86'400 * kSecond;
    EXPECT_EQ(label(someDay + 60 * kSecond, 30000, 1001, kTimecodeDropFrame2997), "00:00:59;28");
    EXPECT_EQ(label(someDay + 600 * kSecond, 30000, 1001, kTimecodeDropFrame2997), "00:10:00;00");
    // Mode 2 counts at 59.94 above 40 frames per second, at 29.97 otherwise.
    EXPECT_EQ(label(someDay + 60 * kSecond, 50, 1, kTimecodeDropFrameByRate), referenceDropFrameLabel(3596, 60000, 1001));
    EXPECT_EQ(label(someDay + 60 * kSecond, 30000, 1001, kTimecodeDropFrameByRate), "00:00:59;28");
}

TEST(Timecode, DropFrameLabelsAgreeWithLibavutilOverAWholeDay) {
    // Walk the day in steps that land on every kind of minute boundary; the frame count of the
    // label is derived the same way as in formatTimecode (48 kHz samples).
    for (std::int64_t t = 0; t < 86'400 * kSecond; t += 7 * kSecond + 123'457) {
        const std::int64_t samples = t * 48 / 10'000;
        ASSERT_EQ(label(t, 30000, 1001, kTimecodeDropFrame2997),
                  referenceDropFrameLabel(static_cast<int>(samples * 5 / 8008), 30000, 1001))
            << t;
        ASSERT_EQ(label(t, 60000, 1001, kTimecodeDropFrameByRate),
                  referenceDropFrameLabel(static_cast<int>(samples * 10 / 8008), 60000, 1001))
            << t;
    }
}

TEST(Timecode, EveryFrameAroundAMinuteBoundaryAgreesWithLibavutil) {
    // The frame after 00:00:59;29 is 00:01:00;02; check each frame count around the first minutes.
    EXPECT_EQ(referenceDropFrameLabel(1799, 30000, 1001), "00:00:59;29");
    EXPECT_EQ(referenceDropFrameLabel(1800, 30000, 1001), "00:01:00;02");
    for (int frames : {1797, 1798, 1799, 1800, 1801, 3597, 3598, 3599, 17981, 17982, 17983, 107891, 107892}) {
        // A time inside the frame's 48 kHz sample span gives exactly that count.
        const std::int64_t samples = (static_cast<std::int64_t>(frames) * 8008 + 4) / 5 + 1;
        const std::int64_t t = (samples * 10'000 + 47) / 48;
        ASSERT_EQ(t * 48 / 10'000 * 5 / 8008, frames);
        EXPECT_EQ(label(t, 30000, 1001, kTimecodeDropFrame2997), referenceDropFrameLabel(frames, 30000, 1001)) << frames;
    }
}

TEST(Timecode, TimesBeforeTheEpochStayWithinTheDay) {
    EXPECT_EQ(label(-kSecond, 25, 1, kTimecodeTimeOfDay), "23:59:59:00");
    EXPECT_EQ(label(-kSecond, 30000, 1001, kTimecodeDropFrame2997),
              referenceDropFrameLabel(static_cast<int>((86'399LL * kSecond) * 48 / 10'000 * 5 / 8008), 30000, 1001));
}

}  // namespace
