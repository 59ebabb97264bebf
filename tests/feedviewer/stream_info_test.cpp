// The stream summary and the indicator texts.
#include "core/stream_info.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace feedviewer;

// Checks the texts shown about a stream, the HDR mark and the measured frame rate against fixed
// expectations. The summary tests fill a StreamInfo by hand, and the rate test feeds a counter
// with made-up arrival times, so no source or clock is needed. Here the aspect is rounded to two
// decimals while the rate stays an unreduced fraction.
TEST(StreamInfo, SummaryOfAProgressiveHdSourceWithTimecodes) {
    StreamInfo info;
    info.videoWidth = 1920;
    info.videoHeight = 1080;
    info.aspect = 1.778f;
    info.frameRateN = 60000;
    info.frameRateD = 1001;
    info.frameFormatType = 1;
    info.videoHasTimecode = 1;
    info.audioHasTimecode = 1;
    info.audioChannels = 2;
    info.audioSampleRate = 48000;
    EXPECT_EQ(streamSummaryText(info),
              "Video Size: 1920 x 1080\nAspect Ratio = 1.78\nVideoClocks=1\nAudioClocks=1 : 2 chans @ 48000Hz\n"
              "Format=Progressive:60000/1001");
}

// An untouched StreamInfo still prints 2 channels at 48000 Hz, while its size, aspect and rate
// print as zeros.
TEST(StreamInfo, BeforeAnyFrameTheSummaryReportsStereoAt48kAndAnUnknownLayout) {
    StreamInfo info;
    EXPECT_EQ(streamSummaryText(info),
              "Video Size: 0 x 0\nAspect Ratio = 0.00\nVideoClocks=0\nAudioClocks=0 : 2 chans @ 48000Hz\n"
              "Format=Unknown:0/0");
}

TEST(StreamInfo, LayoutNames) {
    EXPECT_STREQ(frameLayoutName(0), "Interlaced");
    EXPECT_STREQ(frameLayoutName(1), "Progressive");
    EXPECT_STREQ(frameLayoutName(2), "Field 0");
    EXPECT_STREQ(frameLayoutName(3), "Field 1");
    EXPECT_STREQ(frameLayoutName(4), "Unknown");
    // Values outside 0 to 3 get the fallback name on both sides.
    EXPECT_STREQ(frameLayoutName(-1), "Unknown");
}

TEST(StreamInfo, IndicatorTexts) {
    EXPECT_EQ(frameRateText(60, false), "60 fps  SDR");
    EXPECT_EQ(frameRateText(50, true), "50 fps  HDR");
    EXPECT_EQ(imageSizeText(3840, 2160), "3840 x 2160");
}

TEST(StreamInfo, HdrIsMarkedByHlgOrPqTransferInTheFrameMetadata) {
    EXPECT_TRUE(metadataMarksHdr("<rvx_hdr transfer=\"bt_2100_hlg\"/>"));
    EXPECT_TRUE(metadataMarksHdr("<x t=\"bt_2100_pq\"/>"));
    EXPECT_FALSE(metadataMarksHdr("<x t=\"bt_709\"/>"));
    EXPECT_FALSE(metadataMarksHdr(""));
    // Null counts as a frame without metadata.
    EXPECT_FALSE(metadataMarksHdr(nullptr));
}

TEST(FrameRate, ASteadySourceReadsItsRateWhicheverFrameAReportFallsOn) {
    const struct {
        int rate_n, rate_d, expected;
    } sources[] = {{25, 1, 25}, {50, 1, 50}, {30000, 1001, 30}, {60000, 1001, 60}, {24, 1, 24}};
    for (const auto& source : sources) {
        FrameRateCounter counter;
        // Forty seconds per source give 40 x 60000 / 1001 = 2397 frames at 59.94.
        std::vector<int> readings;
        // Arrival times on the millisecond clock, each a few ms late or early.
        for (int frame = 0; frame < 40 * source.rate_n / source.rate_d; ++frame) {
            // Recomputed from the frame number, so rounding does not build up.
            const double exact = frame * 1000.0 * source.rate_d / source.rate_n;
            // The remainder runs from 0 to 8, which makes the jitter -4 to +4 ms.
            const auto arrival = static_cast<std::int64_t>(exact) + (frame * 7919 % 9) - 4;
            // A negative result means no report is due on this frame.
            if (const int rate = counter.frameArrived(10'000 + arrival); rate >= 0) readings.push_back(rate);
        }
        ASSERT_GE(readings.size(), 30u) << source.rate_n;
        for (int reading : readings) EXPECT_EQ(reading, source.expected) << source.rate_n << "/" << source.rate_d;
    }
}

}  // namespace
