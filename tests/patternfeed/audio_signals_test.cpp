/*
 * Checks the generated sound sample by sample, calling the synthesizer directly with timecodes the
 * tests make up. A tick returns one buffer in which the channels lie one after another,
 * kSamplesPerTick floats apiece, so channel c begins at c * kSamplesPerTick. The synthesizer
 * carries its position from tick to tick (the walking channel, a click still sounding), so the
 * tests build a fresh one for a new scenario and the order of ticks matters. The measure helper
 * turns 20 ms of one channel into a cycle count and a peak, which the waveform tests compare with
 * worked values.
 */
#include "core/audio_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <optional>

#include "core/pattern_state.h"

namespace {

using patternfeed::AudioBufferChoice;
using patternfeed::kSamplesPerTick;

// Amplitude is 10^(dB/20): -6 dB gives 0.50119, -20 dB gives 0.1 and -40 dB gives 0.01. Item 9
// checks the fallback, which is full scale, the same as item 0.
TEST(AudioSignals, LevelsGiveTheirAmplitudes) {
    struct Case {
        int item;
        float amplitude;
    };
    const Case cases[] = {{0, 1.0f}, {1, 0.50119f}, {2, 0.25119f}, {3, 0.1f}, {4, 0.063096f}, {5, 0.01f}, {9, 1.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(patternfeed::amplitudeForLevel(patternfeed::audioLevelForPopUpItem(c.item)), c.amplitude, 1e-5) << c.item;
}

// Counts upward zero crossings and the peak of one channel of 960 samples.
struct Measured {
    // One less than the true number for a wave that starts at zero, because its first rise has no
    // negative sample before it.
    int cycles;
    float peak;
};
// Reads exactly kSamplesPerTick floats from the pointer, so to measure another channel or a later
// stretch the caller passes a pointer moved on by that many samples.
Measured measure(const float* samples) {
    Measured m{0, 0.0f};
    for (int n = 0; n < kSamplesPerTick; ++n) {
        m.peak = std::max(m.peak, std::fabs(samples[n]));
        // The earlier sample must be strictly below zero, so leaving silence is no crossing. A 1
        // kHz tone has 48 samples a cycle and rises at 48, 96 and so on up to 912, which makes 19.
        // If rounding leaves sample 48 just below zero, the crossing is counted at 49 instead and
        // the total stays the same.
        if (n > 0 && samples[n - 1] < 0 && samples[n] >= 0) ++m.cycles;
    }
    return m;
}

TEST(AudioSignals, ToneIsOneKilohertzAtTheLevelOnBothChannels) {
    patternfeed::AudioSettings settings;
    settings.type = patternfeed::AudioType::Tone;
    settings.level_db = -20.0f;
    patternfeed::AudioSynthesizer synth;
    const float* samples = synth.tick(settings, {}, 0);
    const Measured m = measure(samples);
    EXPECT_EQ(m.cycles, 19);  // 20 cycles in 20 ms; the first starts at sample 0
    EXPECT_NEAR(m.peak, 0.1f, 1e-6);
    EXPECT_FLOAT_EQ(samples[12], 0.1f);  // in phase at the start of the buffer: sin(pi/2) at n = 12
    for (int n = 0; n < kSamplesPerTick; ++n) ASSERT_EQ(samples[n], samples[kSamplesPerTick + n]) << n;

    // A new level rebuilds the tone at the next tick.
    settings.level_db = -6.0f;
    // Set together with the new level: the flag is how a settings change is announced to the
    // synthesizer.
    settings.regenerate = true;
    EXPECT_NEAR(measure(synth.tick(settings, {}, 0)).peak, 0.50119f, 1e-5);
}

// The noise is random, so the limits are chosen to make a chance failure negligible while still
// catching a wrong range, an offset or a repeated buffer.
TEST(AudioSignals, NoiseIsUniformWithinTheLevelAndNewEachTick) {
    patternfeed::AudioSettings settings;  // noise at -12 dB, stereo
    patternfeed::AudioSynthesizer synth;
    const float amplitude = patternfeed::amplitudeForLevel(-12.0f);
    const float* samples = synth.tick(settings, {}, 0);
    // Copied out before the next tick, because the returned pointer may lead to the same storage
    // again.
    const std::vector<float> before(samples, samples + kSamplesPerTick);
    samples = synth.tick(settings, {}, 0);
    double sum = 0;
    // Each starts at the far end of the range, so the first sample replaces both.
    float low = 1, high = -1;
    for (int n = 0; n < kSamplesPerTick; ++n) {
        ASSERT_GE(samples[n], -amplitude);
        ASSERT_LT(samples[n], amplitude);
        ASSERT_EQ(samples[n], samples[kSamplesPerTick + n]);
        sum += samples[n];
        low = std::min(low, samples[n]);
        high = std::max(high, samples[n]);
    }
    // The mean of 960 uniform samples strays by about 0.019 of the amplitude (0.577 / sqrt(960)),
    // so 0.1 leaves more than five standard deviations.
    EXPECT_NEAR(sum / kSamplesPerTick, 0.0, amplitude * 0.1);
    // One sample in twenty should fall in this lowest tenth of the negative side; that none of 960
    // does has a chance of 0.95^960, practically zero.
    EXPECT_LT(low, -amplitude * 0.9f);
    EXPECT_GT(high, amplitude * 0.9f);
    EXPECT_NE(before, std::vector<float>(samples, samples + kSamplesPerTick));
}

TEST(AudioSignals, WalkingSignalStepsUpAChannelEveryTwoSeconds) {
    struct Case {
        int channels;
        int start_channel;
    };
    // The walk starts at channel 0 of 4, but at 4 of 8 and at 12 of 16.
    for (const Case c : {Case{4, 0}, Case{8, 4}, Case{16, 12}}) {
        patternfeed::AudioSettings settings;
        settings.channel_count = c.channels;
        settings.type = patternfeed::AudioType::Tone;
        patternfeed::AudioSynthesizer synth;
        int expected = c.start_channel;
        // Two steps more than there are channels, so the walk passes the wrap and returns to its
        // start: with 8 channels it goes 4, 5, 6, 7, 0, 1, 2, 3, 4, 5.
        for (int step = 0; step < c.channels + 2; ++step) {
            for (int tick = 0; tick < patternfeed::kTicksPerChannelStep; ++tick) {
                const float* samples = synth.tick(settings, {}, 0);
                // Only the first and last tick of the two seconds are measured, which pins the
                // change to the exact tick. The others must still be generated, since the ticks
                // move the walk on.
                if (tick != 0 && tick != 99) continue;
                // The default -12 dB gives the sounding channel a peak of 0.251, above the 0.2
                // threshold; the others must stay below it.
                for (int channel = 0; channel < c.channels; ++channel)
                    ASSERT_EQ(measure(samples + channel * kSamplesPerTick).peak > 0.2f, channel == expected)
                        << c.channels << " channels, step " << step << ", channel " << channel;
            }
            expected = (expected + 1) % c.channels;
        }
    }
}

// Both buffers last one second at 48 kHz. The click sounds for its first 960 samples only, while
// the beep is measured in its second 20 ms to show that it goes on for longer.
TEST(AudioSignals, ClickAndBeepBuffers) {
    const auto click = patternfeed::makeClick();
    ASSERT_EQ(click.size(), 48000u);
    EXPECT_EQ(measure(click.data()).cycles, 59);  // 3 kHz: 60 cycles in 20 ms
    EXPECT_FLOAT_EQ(measure(click.data()).peak, 1.0f);
    EXPECT_TRUE(std::all_of(click.begin() + kSamplesPerTick, click.end(), [](float s) { return s == 0.0f; }));
    const auto beep = patternfeed::makeBeep();
    ASSERT_EQ(beep.size(), 48000u);
    EXPECT_EQ(measure(beep.data() + kSamplesPerTick).cycles, 19);
    EXPECT_FLOAT_EQ(measure(beep.data() + kSamplesPerTick).peak, 1.0f);
}

// The running sync modes 7 and 8 win over everything else, even with 16 channels. Otherwise four
// or more channels walk, also in the case where one or two channels would get the beep.
TEST(AudioSignals, BufferChoiceFollowsTheSyncModes) {
    struct Case {
        int mode;
        bool running;
        int f, channels;
        AudioBufferChoice choice;
    };
    const Case cases[] = {
        {8, true, 14, 2, AudioBufferChoice::SyncTrack},  {8, true, 1, 16, AudioBufferChoice::SyncTrack},
        {7, true, 32, 2, AudioBufferChoice::SyncTrack},  {7, true, 1, 1, AudioBufferChoice::SyncTrack},
        {-1, true, 1, 2, AudioBufferChoice::Beep},       {-1, true, 1, 1, AudioBufferChoice::Beep},
        {-1, true, 1, 4, AudioBufferChoice::Walking},    {-1, false, 1, 2, AudioBufferChoice::Base},
        {3, true, 2, 2, AudioBufferChoice::Base},        {-1, false, 0, 8, AudioBufferChoice::Walking},
    };
    for (const auto& c : cases)
        EXPECT_EQ(patternfeed::chooseAudioBuffer(c.mode, c.running, c.f, c.channels), c.choice)
            << "mode " << c.mode << " f " << c.f << " channels " << c.channels;
}

// In the 150 frames the flash falls on multiples of 32 (160 would be past the end) and the bar on
// 15 + 30k. Another kind, here 3, has no marked frames.
TEST(AudioSignals, TheMarkedFramesOfTheSyncAnimations) {
    std::vector<int> flashes, lines;
    for (int a = 0; a < patternfeed::kAnimationFrameCount; ++a) {
        if (patternfeed::isSyncMarkFrame(patternfeed::kSyncFlashKind, a)) flashes.push_back(a);
        if (patternfeed::isSyncMarkFrame(patternfeed::kSyncBarKind, a)) lines.push_back(a);
        EXPECT_FALSE(patternfeed::isSyncMarkFrame(3, a));
    }
    EXPECT_EQ(flashes, (std::vector<int>{0, 32, 64, 96, 128}));
    EXPECT_EQ(lines, (std::vector<int>{15, 45, 75, 105, 135}));
}

// At 25 frames a second (400,000 timecode units a frame) from frame a on air at timecode T, frame
// a + k goes on air at T + 400,000 k.
TEST(AudioSignals, SyncMarksArePredictedFromTheFrameOnAir) {
    struct Case {
        int mode;
        int on_air;
        // The start of the span is included: a span that begins exactly on the marked frame finds
        // it, one that begins a unit later does not.
        std::int64_t from, until;  // relative to the frame on air
        std::optional<std::int64_t> mark;
    };
    const std::int64_t frame = 400'000;
    const Case cases[] = {
        {8, 15, 0, 200'000, 0},                              // the marked frame itself
        {8, 14, 0, 200'000, std::nullopt},                   // the next frame is due after the span
        {8, 14, 300'000, 500'000, frame},                    // ... and in this one
        {8, 10, 5 * frame, 5 * frame + 1, 5 * frame},        // counted on by frames
        {8, 10, 5 * frame + 1, 6 * frame, std::nullopt},     // just past it
        {7, 140, 9 * frame, 10 * frame + 200'000, 10 * frame},  // across the wrap from 149 to 0
        {7, 130, 0, frame, std::nullopt},
        {8, -1, 0, 200'000, std::nullopt},                   // a still is on air
        {-1, 15, 0, 200'000, std::nullopt},                  // no sync animation
    };
    // Above 2^53, where a double no longer holds odd whole numbers. The frame length is a double,
    // so a prediction that took the whole timecode through one could blur the case that starts one
    // unit late.
    const std::int64_t on_air_timecode = 17'000'000'000'000'000;
    for (const Case& c : cases) {
        const patternfeed::OnAirFrame on_air{c.on_air, on_air_timecode, static_cast<double>(frame)};
        const auto mark = patternfeed::syncMarkWithin(c.mode, on_air, on_air_timecode + c.from, on_air_timecode + c.until);
        // Has to stop the loop on a mismatch, because c.mark is dereferenced below on the strength
        // of mark alone.
        ASSERT_EQ(mark.has_value(), c.mark.has_value()) << c.mode << " " << c.on_air << " " << c.from;
        if (mark) {
            EXPECT_EQ(*mark - on_air_timecode, *c.mark) << c.mode << " " << c.on_air << " " << c.from;
        }
    }
    // Unpaced frames (the benchmark): only the frame on air itself is known.
    const patternfeed::OnAirFrame unpaced{14, on_air_timecode, 0.0};
    // Frame 15 is marked and would fall within these ten frames at 25 a second; with a frame
    // length of 0 it must not be predicted.
    EXPECT_FALSE(patternfeed::syncMarkWithin(8, unpaced, on_air_timecode, on_air_timecode + 10 * frame));
}

// The click starts at the sample whose timecode is the marked frame's, whether that falls at the
// start of a buffer or within one (its tail then opens the next), on the first channel only.
TEST(AudioSignals, TheClickStartsAtTheMarkedFramesTimecode) {
    const auto click = patternfeed::makeClick();
    const std::int64_t start = 5'000'000'000'000'000;
    // The first, second, middle and last sample of a buffer. A sample lasts 208.33 timecode units,
    // so offset 1 gives a mark truncated to 208, and the click must still start at sample 1, not
    // 0.
    for (const int offset_samples : {0, 1, 480, 959}) {
        patternfeed::AudioSettings settings;
        settings.channel_count = 4;
        patternfeed::AudioSynthesizer synth;
        // The marked frame 15 goes on air offset_samples into the third buffer.
        const std::int64_t mark = start + 2 * patternfeed::kTickTimecodeUnits +
                                  offset_samples * patternfeed::kTimecodeUnitsPerSecond / patternfeed::kAudioSampleRate;
        const patternfeed::AnimationView view{true, 16, patternfeed::kSyncBarKind, {15, mark, 400'000.0}};
        std::vector<float> channel0;
        // Five buffers hold two of silence, the one where the click starts, the one with its tail,
        // and one more that must be silent again. The next marked frame, 45, is 1.2 s away and
        // stays out of reach.
        for (int tick = 0; tick < 5; ++tick) {
            const float* samples = synth.tick(settings, view, start + tick * patternfeed::kTickTimecodeUnits);
            channel0.insert(channel0.end(), samples, samples + kSamplesPerTick);
            for (int channel = 1; channel < 4; ++channel)
                for (int n = 0; n < kSamplesPerTick; ++n) ASSERT_EQ(samples[channel * kSamplesPerTick + n], 0.0f);
        }
        const std::size_t click_start = 2 * kSamplesPerTick + offset_samples;
        for (std::size_t n = 0; n < channel0.size(); ++n) {
            const bool in_click = n >= click_start && n < click_start + kSamplesPerTick;
            ASSERT_EQ(channel0[n], in_click ? click[n - click_start] : 0.0f) << "offset " << offset_samples << ", sample " << n;
        }
    }
}

// Item 6 lies past the last choice and gives 0 channels, like item 0.
TEST(AudioSignals, ChannelPopUpItems) {
    const int expected[] = {0, 1, 2, 4, 8, 16, 0};
    for (int item = 0; item < 7; ++item) EXPECT_EQ(patternfeed::channelCountForPopUpItem(item), expected[item]) << item;
}

}  // namespace
