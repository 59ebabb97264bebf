// The sound's timing through the real SDK: the sync clicks of the A/V-sync animations start at
// the timecodes of the frames they mark, and sound switched back on after a pause starts a new
// schedule instead of sending the buffers the pause missed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "common/clock.h"
#include "core/animations.h"
#include "core/audio_settings.h"
#include "core/audio_signals.h"
#include "core/control_actions.h"
#include "engine_fixture.h"

namespace {

using namespace patternfeed;

class AudioTimingTest : public patternfeed_test::EngineTest {
protected:
    void TearDown() override {
        userPressedAnimationSelector(0);
        stillPatternAction(kStillBars);
        audioSettings().enabled = true;
        EngineTest::TearDown();
    }

    // Waits for the stream to flow before a test changes it.
    void startStream() {
        submitBars();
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
        // The marked frames as the animation paints them, to tell them from the others.
        const AnimationSources sources = loadAnimationSources(kind, NoiseGenerator(1));
        std::set<std::uint64_t> marked;
        std::vector<std::uint8_t> painted(kPatternUyvyBytes);
        for (int a = 0; a < kAnimationFrameCount; ++a) {
            if (!isSyncMarkFrame(kind, a)) continue;
            animationKinds()[static_cast<std::size_t>(kind - 1)].paint(sources, a, painted.data());
            marked.insert(patternfeed_test::hashBytes(painted.data(), painted.size()));
        }
        userPressedAnimationSelector(kind);

        SyncSeen seen;
        // Silent samples in a row just before the current one, across buffers that follow each
        // other without a gap; a click begins after a silence.
        std::int64_t silent_run = 0;
        std::int64_t expected_next = 0;
        const auto on_video = [&](const RVXlib_video_frame_v2_t& frame) {
            if (frame.xres != kPatternWidth || frame.yres != kPatternHeight) return;
            if (marked.contains(patternfeed_test::hashBytes(frame.p_data, kPatternUyvyBytes)))
                seen.marks.push_back(frame.timecode);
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
        // Each marked frame has a click that starts with it, within one audio buffer; and every
        // click marks a frame.
        for (const std::int64_t mark : seen.marks) {
            const auto nearest = std::min_element(seen.clicks.begin(), seen.clicks.end(), [mark](auto a, auto b) {
                return std::llabs(a - mark) < std::llabs(b - mark);
            });
            ASSERT_NE(nearest, seen.clicks.end()) << "kind " << kind;
            EXPECT_LT(std::llabs(*nearest - mark), kTickTimecodeUnits)
                << "kind " << kind << ": the click is " << (*nearest - mark) / 10 << " us after the marked frame";
        }
        for (const std::int64_t click : seen.clicks) {
            const bool marks_a_frame = std::any_of(seen.marks.begin(), seen.marks.end(), [click](auto mark) {
                return std::llabs(click - mark) < kTickTimecodeUnits;
            });
            // A click before the first marked frame received may mark one that went out before the
            // receiver's first frames; none comes between marked frames.
            if (click > seen.marks.front()) {
                EXPECT_TRUE(marks_a_frame) << "kind " << kind << ": a click at " << click;
            }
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
