// The sound's timing through the real SDK: the sync clicks of the A/V-sync animations start at
// the timecodes of the frames they mark, and sound switched back on after a pause starts a new
// schedule instead of sending the buffers the pause missed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/clock.h"
#include "core/animations.h"
#include "core/audio_settings.h"
#include "core/audio_signals.h"
#include "core/control_actions.h"
#include "engine_fixture.h"

namespace {

using namespace patternfeed;

constexpr int kTwentyFiveRateCode = 2;
constexpr std::int64_t kFrameUnits = 400'000;  // one frame at 25 frames a second

bool whiteAt(const std::uint8_t* picture, int line, int pair) {
    return std::memcmp(picture + line * kPatternWidth * 2 + pair * 4, kWhitePair.data(), 4) == 0;
}

// What the eye sees in a marked frame: kind 7 flashes the whole picture white; kind 8 draws a
// white line down the middle, above and below its bar (pixels 959 and 960: the four white bytes
// from byte 1918 of the line).
bool isMarked(int kind, const std::uint8_t* picture) {
    if (kind == kSyncFlashKind) return whiteAt(picture, 0, 0) && whiteAt(picture, 540, 480) && whiteAt(picture, 1079, 959);
    const auto line_is_white = [picture](int line) {
        return std::memcmp(picture + line * kPatternWidth * 2 + 1918, kWhitePair.data(), 4) == 0;
    };
    return line_is_white(300) && line_is_white(1000);
}

// Frames from one marked frame to the next: kind 7 flashes at 0, 32, 64, 96 and 128 of its 150
// frames, kind 8 marks every 30th.
std::vector<std::int64_t> markSpacings(int kind) {
    return kind == kSyncFlashKind ? std::vector<std::int64_t>{32, 22} : std::vector<std::int64_t>{30};
}

class AudioTimingTest : public patternfeed_test::EngineTest {
protected:
    void TearDown() override {
        userPressedAnimationSelector(0);
        stillPatternAction(kStillBars);
        audioSettings().enabled = true;
        EngineTest::TearDown();
    }

    // Waits for the stream to flow before a test changes it: 1080 lines interlaced at 25 frames a
    // second, as the animations are sent.
    void startStream() {
        EngineSettings& settings = engineSettings();
        settings.frame_rate_code = kTwentyFiveRateCode;
        settings.frame_format = kInterlaced;
        settings.image_size_code = kSize1080;
        submitBars(kTwentyFiveRateCode, kInterlaced);
        connect();
        RVXlib_video_frame_v2_t frame{};
        ASSERT_TRUE(captureVideo(frame));
        RVXlib_recv_free_video_v2(receiver_, &frame);
    }

    // Receives audio and video until `done` (or 30 s), handing each frame to its callback.
    void receiveUntil(const std::function<void(const RVXlib_video_frame_v2_t&)>& video,
                      const std::function<void(const RVXlib_audio_frame_v2_t&)>& audio,
                      const std::function<bool()>& done) {
        waitFor([&] {
            RVXlib_video_frame_v2_t v{};
            RVXlib_audio_frame_v2_t a{};
            const int type = RVXlib_recv_capture_v2(receiver_, &v, &a, nullptr, 100);
            if (type == RVXlib_frame_type_video) {
                video(v);
                RVXlib_recv_free_video_v2(receiver_, &v);
            } else if (type == RVXlib_frame_type_audio) {
                audio(a);
                RVXlib_recv_free_audio_v2(receiver_, &a);
            }
            return done();
        });
    }

    // The clicks and the marked frames received, by timecode.
    struct SyncSeen {
        std::vector<std::int64_t> marks;
        std::vector<std::int64_t> clicks;
        std::int64_t last_audio = 0;
    };

    SyncSeen receiveSyncAnimation(int kind, int marks_wanted) {
        userPressedAnimationSelector(kind);

        SyncSeen seen;
        // Silent samples in a row just before the current one, across buffers that follow each
        // other without a gap; a click begins after a silence.
        std::int64_t silent_run = 0;
        std::int64_t expected_next = 0;
        const auto on_video = [&](const RVXlib_video_frame_v2_t& frame) {
            if (frame.xres != kPatternWidth || frame.yres != kPatternHeight) return;
            if (isMarked(kind, frame.p_data)) seen.marks.push_back(frame.timecode);
        };
        const auto on_audio = [&](const RVXlib_audio_frame_v2_t& frame) {
            if (frame.timecode != expected_next) silent_run = 0;
            expected_next = frame.timecode + kTickTimecodeUnits;
            seen.last_audio = frame.timecode;
            for (int n = 0; n < frame.no_samples; ++n) {
                if (frame.p_data[n] == 0.0f) {
                    ++silent_run;
                    continue;
                }
                // The click's first sample is sin(0) = 0: it began one sample before the first
                // that sounds.
                if (silent_run >= kSamplesPerTick)
                    seen.clicks.push_back(frame.timecode + (n - 1) * kTimecodeUnitsPerSecond / kAudioSampleRate);
                silent_run = 0;
            }
        };
        receiveUntil(on_video, on_audio, [&] {
            return static_cast<int>(seen.marks.size()) >= marks_wanted &&
                   seen.last_audio > seen.marks.back() + 5 * kTickTimecodeUnits;
        });
        return seen;
    }
};

TEST_F(AudioTimingTest, SyncClicksStartWithTheFramesTheyMark) {
    for (const int kind : {kSyncFlashKind, kSyncBarKind}) {
        startStream();
        const SyncSeen seen = receiveSyncAnimation(kind, 3);
        ASSERT_GE(seen.marks.size(), 3u) << "kind " << kind;
        // Each marked frame has a click that starts with it, within one audio buffer.
        for (const std::int64_t mark : seen.marks) {
            const auto nearest = std::min_element(seen.clicks.begin(), seen.clicks.end(), [mark](auto a, auto b) {
                return std::llabs(a - mark) < std::llabs(b - mark);
            });
            ASSERT_NE(nearest, seen.clicks.end()) << "kind " << kind;
            EXPECT_LT(std::llabs(*nearest - mark), kTickTimecodeUnits)
                << "kind " << kind << ": the click is " << (*nearest - mark) / 10 << " us after the marked frame";
        }
        // No click between two marked frames that have no other marked frame between them (a
        // receiver that fell behind may have missed one: such a pair is not looked at).
        for (std::size_t i = 0; i + 1 < seen.marks.size(); ++i) {
            const std::int64_t from = seen.marks[i], to = seen.marks[i + 1];
            const auto spacings = markSpacings(kind);
            const std::int64_t frames = (to - from + kFrameUnits / 2) / kFrameUnits;
            if (std::find(spacings.begin(), spacings.end(), frames) == spacings.end()) continue;
            const auto between = std::count_if(seen.clicks.begin(), seen.clicks.end(), [&](std::int64_t click) {
                return click > from + kTickTimecodeUnits && click < to - kTickTimecodeUnits;
            });
            EXPECT_EQ(between, 0) << "kind " << kind << ": clicks between the marked frames " << i << " and " << i + 1;
        }
        userPressedAnimationSelector(0);
        stopSenderThreads();
        RVXlib_recv_destroy(receiver_);
        receiver_ = nullptr;
    }
}

TEST_F(AudioTimingTest, SoundSwitchedBackOnStartsFromThatMoment) {
    startStream();
    userChangedTone(false);
    // Shorter than the second after which a held-up thread starts afresh anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const std::int64_t switched_on = common::wallClockUs() * 10;
    userChangedTone(true);

    // Buffers the sender sent after sound came back, by the sender's own clock.
    struct Buffer {
        std::int64_t timecode, sent;
    };
    std::vector<Buffer> buffers;
    receiveUntil([](const auto&) {},
                 [&](const RVXlib_audio_frame_v2_t& frame) {
                     if (frame.timestamp >= switched_on) buffers.push_back({frame.timecode, frame.timestamp});
                 },
                 [&] { return buffers.size() >= 25; });
    ASSERT_GE(buffers.size(), 25u);

    // The schedule starts when sound is switched on (the thread looks twice a second while it is
    // off), not where the pause interrupted it.
    EXPECT_GE(buffers.front().timecode, switched_on);
    EXPECT_LT(buffers.front().timecode, switched_on + kTimecodeUnitsPerSecond);
    for (std::size_t k = 0; k < buffers.size(); ++k) {
        // One buffer every 20 ms from there, none sent before its time.
        EXPECT_EQ(buffers[k].timecode, buffers.front().timecode + static_cast<std::int64_t>(k) * kTickTimecodeUnits) << k;
        EXPECT_GE(buffers[k].sent, buffers[k].timecode) << k;
    }
    // No burst: within its first 200 ms the sender sent at most the 10 buffers those 200 ms hold
    // (and the one at its end).
    const auto in_first_span = std::count_if(buffers.begin(), buffers.end(), [&](const Buffer& b) {
        return b.sent <= buffers.front().sent + 10 * kTickTimecodeUnits;
    });
    EXPECT_LE(in_first_span, 11);
}

}  // namespace
