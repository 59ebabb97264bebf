// One pass's frames as the sender gets them: planes in channel order, the channels sent, mute,
// and the peak and meter that follow from what was sent.
#include "core/audio/level_meter.h"
#include "core/audio/planar_frames.h"

#include <gtest/gtest.h>

#include <vector>

#include "recording_sink.h"

namespace {

using screenfeed::deinterleaveAndSend;
using screenfeed::firstChannelPeak;
using screenfeed::nextMeterLevel;
using screenfeed::test::RecordingSink;

// Interleaved frames whose sample for (frame, channel) tells both apart: channel c of frame i is
// (c + 1) / 10 + i / 1000, negated on odd frames.
std::vector<float> numberedFrames(int frames, int channels) {
    // Two frames of two channels come out as 0.1, 0.2, -0.101, -0.201.
    std::vector<float> source;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float value = (c + 1) / 10.0f + i / 1000.0f;
            source.push_back(i % 2 == 0 ? value : -value);
        }
    }
    return source;
}

TEST(PlanarFrames, PlanesInChannelOrderForTheChannelsSent) {
    struct Case {
        int stream_channels;
        bool all_channels;
        int sent_channels;
    };
    // A stream of six channels sends its first two unless all channels are asked for; a mono
    // stream sends its one.
    const Case cases[] = {{1, false, 1}, {2, false, 2}, {6, false, 2}, {6, true, 6}, {8, true, 8}};
    constexpr int kFrames = 5;
    for (const Case& c : cases) {
        const std::vector<float> source = numberedFrames(kFrames, c.stream_channels);
        // Sized for every channel of the stream, even when fewer are sent. No source sample is -7,
        // so a place that was not written fails the comparison.
        std::vector<float> planar(source.size(), -7.0f);
        RecordingSink sink;
        deinterleaveAndSend(source.data(), kFrames, c.stream_channels, 44100, c.all_channels, false, planar.data(), sink);
        const auto frames = sink.frames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].channel_count, c.sent_channels) << c.stream_channels << " channels";
        EXPECT_EQ(frames[0].sample_rate, 44100);
        // The stride covers one plane in bytes: 5 frames of 4 bytes make 20.
        EXPECT_EQ(frames[0].channel_stride_bytes, 4 * kFrames);
        for (int ch = 0; ch < c.sent_channels; ++ch) {
            for (int i = 0; i < kFrames; ++i) {
                // Frame 3 of channel 1 in a six-channel stream is source[3 * 6 + 1], about -0.203.
                // Exact equality is right because samples are moved, not computed.
                EXPECT_EQ(frames[0].planes[ch][i], source[i * c.stream_channels + ch]) << "channel " << ch << " frame " << i;
            }
        }
    }
}

TEST(PlanarFrames, MuteSendsSilenceOfTheSameShapeAndAPeakOfZero) {
    constexpr int kFrames = 64;
    const std::vector<float> source = numberedFrames(kFrames, 2);
    // Filled with 0.25 so that silence has to be written; a mute that merely skipped the copy
    // would send these values.
    std::vector<float> planar(source.size(), 0.25f);
    RecordingSink sink;
    const float peak = deinterleaveAndSend(source.data(), kFrames, 2, 48000, false, true, planar.data(), sink);
    const auto frames = sink.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].channel_count, 2);
    EXPECT_EQ(frames[0].sample_rate, 48000);
    EXPECT_EQ(frames[0].channel_stride_bytes, 4 * kFrames);
    for (const auto& plane : frames[0].planes) EXPECT_EQ(plane, std::vector<float>(kFrames, 0.0f));
    EXPECT_EQ(peak, 0.0f);
}

// The peak is the largest signed value, not the largest magnitude: -0.9 is further from zero, yet
// 0.5 is the result.
TEST(PlanarFrames, PeakIsTheLargestValueOfTheFirstChannelSent) {
    constexpr int kFrames = 4;
    // First channel: 0.3, -0.9, 0.5, 0.1; the second channel's 0.95 is not the first channel's.
    const std::vector<float> source = {0.3f, 0.0f, -0.9f, 0.95f, 0.5f, 0.0f, 0.1f, 0.0f};
    std::vector<float> planar(source.size());
    RecordingSink sink;
    EXPECT_FLOAT_EQ(deinterleaveAndSend(source.data(), kFrames, 2, 48000, false, false, planar.data(), sink), 0.5f);
}

// The second argument is a size in bytes, so three floats are passed as 12. The search starts from
// 0, which is why samples that are all negative give 0 and not -0.1.
TEST(LevelMeter, PeakOfOnlyNegativeSamplesIsZeroAndAnEmptyPlaneHasNone) {
    const float negative[] = {-0.5f, -0.9f, -0.1f};
    EXPECT_EQ(firstChannelPeak(negative, sizeof negative), 0.0f);
    const float mixed[] = {-0.5f, 0.25f, 0.125f};
    EXPECT_EQ(firstChannelPeak(mixed, sizeof mixed), 0.25f);
    EXPECT_EQ(firstChannelPeak(mixed, 3), 0.0f);  // less than one sample
    EXPECT_EQ(firstChannelPeak(mixed, 4), 0.0f);  // one sample examined: -0.5 is below 0
}

// The meter falls 0.8, 0.72, 0.648 and so on, to about 0.472 after five refreshes. It stays above
// the peak of 0.1 throughout, so the fall alone decides each value.
TEST(LevelMeter, RisesAtOnceAndFallsByNineTenthsPerRefresh) {
    float meter = 0.0f;
    meter = nextMeterLevel(meter, 0.8f);
    EXPECT_EQ(meter, 0.8f);
    float expected = 0.8f;
    for (int refresh = 0; refresh < 5; ++refresh) {
        meter = nextMeterLevel(meter, 0.1f);
        // The product is formed in double and then rounded to float. Multiplying by 0.9f could
        // differ in the last bit and break the exact comparison.
        expected = static_cast<float>(expected * 0.9);
        EXPECT_EQ(meter, expected) << "refresh " << refresh;
    }
    EXPECT_EQ(nextMeterLevel(meter, 0.9f), 0.9f);  // a higher peak: at once
    EXPECT_EQ(nextMeterLevel(0.0f, 0.0f), 0.0f);
}

}  // namespace
