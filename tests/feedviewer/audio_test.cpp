// The direct audio path on libsoundio's dummy backend: sample conversion, the start after 40 ms,
// the drop of a packet when the queue runs too far ahead, muting, overrun, and the meters.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/direct_audio.h"
#include "core/level_meters.h"
#include "core/reception_state.h"
#include "core/sample_conversion.h"

namespace {

using namespace feedviewer;

constexpr int kRate = 48000;
constexpr int kSamples = 1600;               // 33.3 ms
constexpr std::int64_t kDuration = 333'333;  // 100 ns units

struct Tone {
    std::vector<float> planes = std::vector<float>(2 * kSamples);
    explicit Tone(float level) {
        for (int i = 0; i < kSamples; ++i) planes[i] = planes[kSamples + i] = (i % 48 < 24) ? level : -level;
    }
    ReceivedAudio at(std::int64_t start) const {
        return {planes.data(), kSamples * 4, 2, kSamples, kRate, 0, start};
    }
};

class DirectAudioTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("RVX_AUDIO_BACKEND", "dummy", 1); }
    ReceptionState reception;
};

TEST(SampleConversion, DirectPathKeepsASoftKneeAboveFullScale) {
    struct Case {
        float in;
        int out;
    } cases[] = {{0.5f, 14745}, {1.0f, 29490}, {1.5f, 29672}, {-1.5f, -29672}, {2.0f, 29854}, {-1.0f, -29490},
                 {0.0f, 0},     {100.0f, 32767}, {-100.0f, -32768}};
    for (const Case& c : cases) EXPECT_EQ(directSampleValue(c.in), c.out) << c.in;
    EXPECT_EQ(reconstructedSampleValue(0.5f), 16383);
    EXPECT_EQ(reconstructedSampleValue(1.0f), 32767);
    EXPECT_EQ(reconstructedSampleValue(-2.0f), -32768);
}

TEST_F(DirectAudioTest, PlaybackStartsOnceFortyMillisecondsAreQueued) {
    DirectAudio audio(reception);
    audio.sessionStarted();
    const Tone tone(0.5f);
    // Real timestamps: 100 ns units since the epoch, far beyond 32 bits.
    const std::int64_t epoch = 17'660'000'000'000'000;
    testing::internal::CaptureStdout();
    audio.play(tone.at(epoch));
    audio.play(tone.at(epoch + kDuration));
    std::fflush(stdout);
    const std::string afterTwo = testing::internal::GetCapturedStdout();
    EXPECT_NE(afterTwo.find(">>> AudioQueueStart not started thisFrameStart = 17660000000333333, "
                            "audioBufferFirstTimestamp = 17660000000000000, offset = 333333, threshold = 400000"),
              std::string::npos)
        << afterTwo;
    ASSERT_TRUE(audio.audioRunning());
    testing::internal::CaptureStdout();
    audio.play(tone.at(epoch + 2 * kDuration));  // 66.7 ms after the first: the queue starts
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("not started"), std::string::npos);

    // Played in real time, the levels of the tone come back from the queue.
    float peaks[2] = {};
    bool measured = false;
    for (int i = 3; i < 300 && !measured; ++i) {
        audio.play(tone.at(epoch + i * kDuration));
        std::this_thread::sleep_for(std::chrono::microseconds(kDuration / 10));
        measured = audio.readLevels(peaks, 2) && peaks[0] > 0.3f;
    }
    EXPECT_TRUE(measured);
    EXPECT_NEAR(peaks[0], 14745.0f / 32768.0f, 0.02f);
    audio.sessionEnded();
    EXPECT_FALSE(audio.audioRunning());
}

TEST_F(DirectAudioTest, AQueueFarAheadDropsAPacketAndARunawayWriterStartsOver) {
    DirectAudio audio(reception);
    audio.sessionStarted();
    const Tone tone(0.25f);
    testing::internal::CaptureStdout();
    // Far faster than real time (seven seconds of sound at once): the queue runs more than 6400
    // samples ahead, then the writer overtakes the player.
    for (int i = 0; i < 210; ++i) audio.play(tone.at(i * kDuration));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("kThresholdToDumpAudio"), std::string::npos) << printed;
    EXPECT_NE(printed.find("AudioQueueEnqueueBuffer DUMPING a packet"), std::string::npos) << printed;
    // After the overrun the next buffers prime again.
    EXPECT_NE(printed.rfind("not started"), printed.find("not started")) << printed;
}

TEST_F(DirectAudioTest, MutingStopsTheWritesAtOnce) {
    DirectAudio audio(reception);
    audio.sessionStarted();
    const Tone tone(0.5f);
    for (int i = 0; i < 6; ++i) audio.play(tone.at(i * kDuration));
    reception.audioMuted = 1;
    float peaks[2] = {};
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // what was queued plays out
    audio.readLevels(peaks, 2);
    for (int i = 6; i < 20; ++i) {
        audio.play(tone.at(i * kDuration));
        std::this_thread::sleep_for(std::chrono::microseconds(kDuration / 10));
    }
    audio.readLevels(peaks, 2);
    EXPECT_EQ(peaks[0], 0.0f);
    reception.audioMuted = 0;
    bool heard = false;
    for (int i = 20; i < 300 && !heard; ++i) {
        audio.play(tone.at(i * kDuration));
        std::this_thread::sleep_for(std::chrono::microseconds(kDuration / 10));
        heard = audio.readLevels(peaks, 2) && peaks[0] > 0.3f;
    }
    EXPECT_TRUE(heard);
}

TEST(LevelMeters, RefreshAtMostEveryQuarterSecondAndOnlyChangedMetersRedrawn) {
    LevelMeters meters;
    resetLevelMeters(meters);
    EXPECT_TRUE(refreshMeters(meters, 10'000));
    EXPECT_FALSE(refreshMeters(meters, 10'100));
    std::vector<int> redrawn;
    auto record = [&](int i, float) { redrawn.push_back(i); };
    meterDrawing(meters, record);
    EXPECT_EQ(redrawn.size(), 4u);  // after a reset every meter is drawn
    redrawn.clear();
    const float peaks[6] = {0.5f, 0.25f, 0.0f, 0.0f, 0.9f, 0.9f};
    updateLevels(meters, peaks, 6, 10'200);
    meterDrawing(meters, record);
    EXPECT_EQ(redrawn, (std::vector<int>{0, 1}));
    EXPECT_FLOAT_EQ(meters.currentLevels[1], 0.25f);
    // Without any reading in the run the meters drop to zero after two seconds.
    LevelMeters silent;
    silent.currentLevels[0] = 0.7f;
    EXPECT_TRUE(refreshMeters(silent, 2'500));
    EXPECT_FLOAT_EQ(silent.currentLevels[0], 0.0f);
}

TEST(LevelMeters, TheScaleGivesEachMarkItsPlaceAndTheTopTwentyDecibelsMostRoom) {
    EXPECT_DOUBLE_EQ(meterPosition(0.0), 1.0);
    EXPECT_DOUBLE_EQ(meterPosition(6.0), 1.0);  // above full scale: pinned
    EXPECT_DOUBLE_EQ(meterPosition(-60.0), 0.0);
    EXPECT_DOUBLE_EQ(meterPosition(levelToDbfs(0.0)), 0.0);  // silence
    EXPECT_NEAR(levelToDbfs(0.1), -20.0, 1e-9);
    EXPECT_NEAR(levelToDbfs(0.5), -6.02, 0.01);
    double previous = -1.0;
    for (auto it = std::rbegin(kMeterMarks_dBFS); it != std::rend(kMeterMarks_dBFS); ++it) {
        const double position = meterPosition(*it);
        EXPECT_GT(position, previous) << *it;
        previous = position;
    }
    EXPECT_NEAR(meterPosition(-20.0), 0.4, 1e-9);
    // -18 and -20 two percent of the length apart, enough for their labels.
    EXPECT_GT(meterPosition(-18.0) - meterPosition(-20.0), 0.05);
}

TEST(LevelMeters, ThePeakHoldsTwoSecondsThenFallsBackAndAClipShowsForThree) {
    MeterBallistics meter;
    meter.update(0.5f, 1'000);
    meter.update(0.1f, 1'250);
    EXPECT_FLOAT_EQ(meter.level(), 0.1f);
    EXPECT_FLOAT_EQ(meter.peak(), 0.5f);
    meter.update(0.1f, 2'900);
    EXPECT_FLOAT_EQ(meter.peak(), 0.5f);
    meter.update(0.1f, 3'000);  // two seconds after the peak
    EXPECT_FLOAT_EQ(meter.peak(), 0.1f);
    EXPECT_FALSE(meter.clipped(3'000));
    meter.update(1.0f, 4'000);
    meter.update(0.2f, 4'250);
    EXPECT_TRUE(meter.clipped(6'900));
    EXPECT_FALSE(meter.clipped(7'000));
    meter.reset();
    EXPECT_FLOAT_EQ(meter.peak(), 0.0f);
}

}  // namespace
