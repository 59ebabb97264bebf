#include "core/audio_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

using patternfeed::AudioBufferChoice;
using patternfeed::kSamplesPerTick;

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
    int cycles;
    float peak;
};
Measured measure(const float* samples) {
    Measured m{0, 0.0f};
    for (int n = 0; n < kSamplesPerTick; ++n) {
        m.peak = std::max(m.peak, std::fabs(samples[n]));
        if (n > 0 && samples[n - 1] < 0 && samples[n] >= 0) ++m.cycles;
    }
    return m;
}

TEST(AudioSignals, ToneIsOneKilohertzAtTheLevelOnBothChannels) {
    patternfeed::AudioSettings settings;
    settings.type = patternfeed::AudioType::Tone;
    settings.level_db = -20.0f;
    patternfeed::AudioSynthesizer synth;
    const float* samples = synth.tick(settings, {});
    const Measured m = measure(samples);
    EXPECT_EQ(m.cycles, 19);  // 20 cycles in 20 ms; the first starts at sample 0
    EXPECT_NEAR(m.peak, 0.1f, 1e-6);
    EXPECT_FLOAT_EQ(samples[12], 0.1f);  // in phase at the start of the buffer: sin(pi/2) at n = 12
    for (int n = 0; n < kSamplesPerTick; ++n) ASSERT_EQ(samples[n], samples[kSamplesPerTick + n]) << n;

    // A new level rebuilds the tone at the next tick.
    settings.level_db = -6.0f;
    settings.regenerate = true;
    EXPECT_NEAR(measure(synth.tick(settings, {})).peak, 0.50119f, 1e-5);
}

TEST(AudioSignals, NoiseIsUniformWithinTheLevelAndNewEachTick) {
    patternfeed::AudioSettings settings;  // noise at -12 dB, stereo
    patternfeed::AudioSynthesizer synth;
    const float amplitude = patternfeed::amplitudeForLevel(-12.0f);
    const float* samples = synth.tick(settings, {});
    const std::vector<float> before(samples, samples + kSamplesPerTick);
    samples = synth.tick(settings, {});
    double sum = 0;
    float low = 1, high = -1;
    for (int n = 0; n < kSamplesPerTick; ++n) {
        ASSERT_GE(samples[n], -amplitude);
        ASSERT_LT(samples[n], amplitude);
        ASSERT_EQ(samples[n], samples[kSamplesPerTick + n]);
        sum += samples[n];
        low = std::min(low, samples[n]);
        high = std::max(high, samples[n]);
    }
    EXPECT_NEAR(sum / kSamplesPerTick, 0.0, amplitude * 0.1);
    EXPECT_LT(low, -amplitude * 0.9f);
    EXPECT_GT(high, amplitude * 0.9f);
    EXPECT_NE(before, std::vector<float>(samples, samples + kSamplesPerTick));
}

TEST(AudioSignals, WalkingSignalStepsUpAChannelEveryTwoSeconds) {
    struct Case {
        int channels;
        int start_channel;
    };
    for (const Case c : {Case{4, 0}, Case{8, 4}, Case{16, 12}}) {
        patternfeed::AudioSettings settings;
        settings.channel_count = c.channels;
        settings.type = patternfeed::AudioType::Tone;
        patternfeed::AudioSynthesizer synth;
        int expected = c.start_channel;
        for (int step = 0; step < c.channels + 2; ++step) {
            for (int tick = 0; tick < patternfeed::kTicksPerChannelStep; ++tick) {
                const float* samples = synth.tick(settings, {});
                if (tick != 0 && tick != 99) continue;
                for (int channel = 0; channel < c.channels; ++channel)
                    ASSERT_EQ(measure(samples + channel * kSamplesPerTick).peak > 0.2f, channel == expected)
                        << c.channels << " channels, step " << step << ", channel " << channel;
            }
            expected = (expected + 1) % c.channels;
        }
    }
}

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

TEST(AudioSignals, BufferChoiceFollowsTheSyncModes) {
    struct Case {
        int mode;
        bool running;
        int f, p, channels;
        AudioBufferChoice choice;
    };
    const Case cases[] = {
        {8, true, 14, 13, 2, AudioBufferChoice::Click},    {8, true, 44, 44, 16, AudioBufferChoice::Click},
        {8, true, 15, 14, 2, AudioBufferChoice::Silence},  {8, true, 1, 0, 2, AudioBufferChoice::Silence},
        {7, true, 32, 32, 2, AudioBufferChoice::Click},    {7, true, 32, 31, 2, AudioBufferChoice::Silence},
        {7, true, 33, 33, 2, AudioBufferChoice::Silence},  {-1, true, 1, 0, 2, AudioBufferChoice::Beep},
        {-1, true, 1, 0, 1, AudioBufferChoice::Beep},      {-1, true, 1, 0, 4, AudioBufferChoice::Walking},
        {-1, false, 1, 0, 2, AudioBufferChoice::Base},     {3, true, 2, 1, 2, AudioBufferChoice::Base},
        {-1, false, 0, 0, 8, AudioBufferChoice::Walking},
    };
    for (const auto& c : cases)
        EXPECT_EQ(patternfeed::chooseAudioBuffer(c.mode, c.running, c.f, c.p, c.channels), c.choice)
            << "mode " << c.mode << " f " << c.f << " p " << c.p << " channels " << c.channels;
}

// Kind 7 at 25 fps: two ticks a frame, so the click comes in the second tick of frame 32.
TEST(AudioSignals, SyncClickComesOnTheSecondTickOfTheFrame) {
    patternfeed::AudioSettings settings;
    patternfeed::AudioSynthesizer synth;
    const auto click = patternfeed::makeClick();
    std::vector<int> clicks;
    for (int tick = 0; tick < 140; ++tick) {
        patternfeed::AnimationView view{true, tick / 2 % 150, 7};
        if (synth.tick(settings, view)[1] == click[1]) clicks.push_back(tick);
    }
    EXPECT_EQ(clicks, (std::vector<int>{1, 65, 129}));
}

TEST(AudioSignals, ChannelPopUpItems) {
    const int expected[] = {0, 1, 2, 4, 8, 16, 0};
    for (int item = 0; item < 7; ++item) EXPECT_EQ(patternfeed::channelCountForPopUpItem(item), expected[item]) << item;
}

}  // namespace
