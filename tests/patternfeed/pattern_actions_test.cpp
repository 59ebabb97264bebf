// The pattern actions driving the real engine; a receiver over loopback sees what they choose.
#include "core/pattern_actions.h"

#include <cstring>

#include "core/animations.h"
#include "core/audio_settings.h"
#include "core/control_actions.h"
#include "core/engine_settings.h"
#include "core/pattern_state.h"
#include "engine_fixture.h"

namespace {

using namespace patternfeed;

// Adds two waits to the engine fixture, both built on captureVideo with a test on the frame's
// bytes. Each frees the frame it matched before returning, so the tests that use them hold no
// buffer.
class PatternActionsTest : public patternfeed_test::EngineTest {
protected:
    // Waits for a video frame whose first pixel pair is `pair`.
    bool seePair(const UyvyPair& pair) {
        RVXlib_video_frame_v2_t frame{};
        if (!captureVideo(frame, [&](const auto& f) { return std::memcmp(f.p_data, pair.data(), 4) == 0; })) return false;
        RVXlib_recv_free_video_v2(receiver_, &frame);
        return true;
    }

    bool seePicture(const std::vector<std::uint8_t>& pixels) {
        RVXlib_video_frame_v2_t frame{};
        // Compares from the first byte on, so the incoming frame must hold at least pixels.size()
        // bytes. A picture that was scaled or converted on the way does not match.
        if (!captureVideo(frame, [&](const auto& f) { return std::memcmp(f.p_data, pixels.data(), pixels.size()) == 0; })) return false;
        RVXlib_recv_free_video_v2(receiver_, &frame);
        return true;
    }
};

TEST_F(PatternActionsTest, StillActionsSendTheirPictures) {
    // The bars are not in the list below, so a match there comes from the action and not from the
    // picture already on air.
    stillPatternAction(kStillBars);
    connect();
    for (const int index : {kStillRamp, kStillRed, kStillTestCard}) {
        stillPatternAction(index);
        EXPECT_EQ(patternState().still_pattern, index);
        const auto expected = loadStillResource(kStillResources[static_cast<std::size_t>(index)]);
        ASSERT_TRUE(expected);
        EXPECT_TRUE(seePicture(expected->pixels)) << index;
    }
}

TEST_F(PatternActionsTest, AnAnimationRunsUntilAStillStopsIt) {
    stillPatternAction(kStillBars);
    connect();
    userPressedAnimationSelector(3);
    EXPECT_EQ(patternState().running_kind, 3);
    EXPECT_EQ(patternState().audio_sync_mode, 3);
    // Dark red, background and dark red again: the third wait needs the first pixels to change
    // back, which shows that the animation repeats.
    EXPECT_TRUE(seePair(kDarkRedPair));
    EXPECT_TRUE(seePair(kBackgroundPair));
    EXPECT_TRUE(seePair(kDarkRedPair));

    stillPatternAction(kStillRamp);
    // A still resets both fields: 0 stands for no running animation and -1 for no sound tied to
    // one.
    EXPECT_EQ(patternState().running_kind, 0);
    EXPECT_EQ(patternState().audio_sync_mode, -1);
    const auto ramp = loadStillResource(kStillResources[kStillRamp]);
    ASSERT_TRUE(seePicture(ramp->pixels));
    // Once stopped, every later frame is the ramp.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(seePicture(ramp->pixels));
}

TEST_F(PatternActionsTest, AReloadDuringAnAnimationLetsItRunOn) {
    stillPatternAction(kStillBars);
    connect();
    userSelectedAnimation2();
    EXPECT_EQ(patternState().running_kind, 2);
    reloadPattern();
    // The reload only leaves a note in resume_animation. The queued work acts on it and clears it,
    // so the flag must be true before runQueued and false after.
    EXPECT_TRUE(patternState().resume_animation);
    ASSERT_TRUE(runQueued());
    EXPECT_EQ(patternState().running_kind, 2);
    EXPECT_FALSE(patternState().resume_animation);
    // The band of kind 2 keeps moving: frames with background at the top and with the band there.
    EXPECT_TRUE(seePair(kBackgroundPair));
    // Both pairs have to turn up at the same place in the picture; a band that stood still would
    // show only one of them.
    EXPECT_TRUE(seePair(kWhitePair));
}

TEST_F(PatternActionsTest, TheCycleQueuesTheNextStillEveryFourthReading) {
    engineSettings().frame_rate_code = 7;  // 60 frames a second, a reading every second
    submitBars(7, kProgressive);
    userChangedCycle(true);
    ASSERT_TRUE(runQueued());
    EXPECT_EQ(patternState().still_pattern, kStillBars);
    EXPECT_EQ(patternState().cycle_position, 1);
    // The test does nothing between the two runs, so this step has to be queued by the cycle
    // itself.
    ASSERT_TRUE(runQueued());
    EXPECT_EQ(patternState().still_pattern, kStillRamp);

    // Starting an animation ends the cycle.
    userPressedAnimationSelector(7);
    EXPECT_FALSE(patternState().cycle);
    EXPECT_TRUE(cycle_unchecked_);
}

TEST_F(PatternActionsTest, TheSixteenBitTestTogglesWithTheRamp) {
    stillPatternAction(kStillBars);
    connect();
    userRequested16BitTest();
    // The 16-bit picture belongs to no still button, so no still may remain recorded as the one on
    // air.
    EXPECT_EQ(patternState().still_pattern, kNoStillPattern);
    RVXlib_video_frame_v2_t frame{};
    ASSERT_TRUE(captureVideo(frame, [](const auto& f) { return f.FourCC == RVXlib_FourCC_type_P216; }));
    EXPECT_EQ(frame.xres, 1920);
    EXPECT_EQ(frame.yres, 1080);
    RVXlib_recv_free_video_v2(receiver_, &frame);
    // The second request switches the test off and goes to the ramp, not back to the bars that
    // were on air before it.
    userRequested16BitTest();
    EXPECT_EQ(patternState().still_pattern, kStillRamp);
    ASSERT_TRUE(captureVideo(frame, [](const auto& f) { return f.FourCC == RVXlib_FourCC_type_UYVY; }));
    RVXlib_recv_free_video_v2(receiver_, &frame);
}

TEST_F(PatternActionsTest, AnUhdPngIsSentUnscaledAndProgressive) {
    stillPatternAction(kStillBars);
    connect();
    EXPECT_FALSE(sendPngPicture(dir_.file("missing.png")));
    const std::string png = dir_.file("uhd.png");
    ASSERT_TRUE(patternfeed_test::writeSolidPng(png, 3840, 2160, 10, 20, 30));
    ASSERT_TRUE(sendPngPicture(png));
    // The import changes the settings along with the picture: size and frame format follow the
    // file, and the fixture's selected_size_ and progressive_selected_ must agree with them.
    EXPECT_EQ(engineSettings().image_size_code, kSize2160);
    EXPECT_EQ(engineSettings().frame_format, kProgressive);
    EXPECT_EQ(selected_size_, 0);
    EXPECT_TRUE(progressive_selected_);
    EXPECT_EQ(patternState().still_pattern, kNoStillPattern);
    RVXlib_video_frame_v2_t frame{};
    ASSERT_TRUE(captureVideo(frame, [](const auto& f) { return f.FourCC == RVXlib_FourCC_type_BGRA; }));
    EXPECT_EQ(frame.xres, 3840);
    EXPECT_EQ(frame.yres, 2160);
    EXPECT_EQ(frame.frame_format_type, RVXlib_frame_format_type_progressive);
    // The file was written as red 10, green 20, blue 30; BGRA reverses that order and adds an
    // opaque alpha.
    const std::uint8_t bgra[] = {30, 20, 10, 255};
    // Row 2159, column 3839 is the last pixel, at byte 33,177,596 of 33,177,600. Finding the
    // colour there shows that the picture fills the whole frame.
    EXPECT_EQ(std::memcmp(frame.p_data + (2159u * 3840u + 3839u) * 4u, bgra, 4), 0);
    RVXlib_recv_free_video_v2(receiver_, &frame);
}

// Changing the frame format, the channel count or the sound restarts the engine; a picture that
// has no still button (an imported one, the 16-bit test) goes on air again with the new choice.
TEST_F(PatternActionsTest, RestartsKeepAnImportedOrTheHdrPictureOnAir) {
    const std::string png = dir_.file("picture.png");
    ASSERT_TRUE(patternfeed_test::writeSolidPng(png, 1920, 1080, 10, 20, 30));
    const auto hdr = loadStillResource(kHdrTestResource);
    ASSERT_TRUE(hdr);
    // is_it recognises the picture by its content and leaves the frame format open, since the
    // changes below alter that format while the picture must stay.
    struct OnAir {
        const char* name;
        std::function<void()> choose;
        std::function<bool(const RVXlib_video_frame_v2_t&)> is_it;
    };
    const OnAir pictures[] = {
        {"imported", [&] { ASSERT_TRUE(sendPngPicture(png)); },
         [](const RVXlib_video_frame_v2_t& f) {
             const std::uint8_t bgra[] = {30, 20, 10, 255};
             return f.FourCC == RVXlib_FourCC_type_BGRA && f.xres == 1920 &&
                    std::memcmp(f.p_data + (500u * 1920u + 700u) * 4u, bgra, 4) == 0;
         }},
        {"16-bit test", [] { userRequested16BitTest(); },
         [&](const RVXlib_video_frame_v2_t& f) {
             // P216 starts with 16-bit luma, so a row takes 1920 x 2 = 3840 bytes. Row 700 begins
             // at byte 2,688,000 and is compared in full.
             return f.FourCC == RVXlib_FourCC_type_P216 && f.xres == 1920 && f.line_stride_in_bytes == 3840 &&
                    std::memcmp(f.p_data + 700u * 3840u, hdr->pixels.data() + 700u * 3840u, 3840) == 0;
         }},
    };
    struct Change {
        const char* name;
        std::function<void()> make;
        std::function<bool(const RVXlib_video_frame_v2_t&)> shows;
    };
    // Only the format change can be seen in a video frame. The other two accept any frame, and the
    // channel count is checked on the audio after the loop.
    const Change changes[] = {
        {"format", [] { userChangedProgressive(kInterlaced); },
         [](const auto& f) { return f.frame_format_type == RVXlib_frame_format_type_interleaved; }},
        {"channels", [] { userChangedChannelCount(3); }, [](const auto&) { return true; }},
        {"signal", [] { userChangedAudioType(0); }, [](const auto&) { return true; }},
    };
    stillPatternAction(kStillBars);
    connect();
    for (const OnAir& picture : pictures) {
        picture.choose();
        RVXlib_video_frame_v2_t frame{};
        ASSERT_TRUE(captureVideo(frame, picture.is_it)) << picture.name;
        RVXlib_recv_free_video_v2(receiver_, &frame);
        for (const Change& change : changes) {
            change.make();
            // A change stops the engine at once and leaves the restart to the queue. The engine
            // must therefore be stopped here and running again after runQueued.
            EXPECT_FALSE(senderEngineRunning()) << picture.name << ", " << change.name;
            ASSERT_TRUE(runQueued()) << picture.name << ", " << change.name << ": nothing puts the picture back";
            EXPECT_TRUE(senderEngineRunning()) << picture.name << ", " << change.name;
            // Both tests must hold for the same frame, so the old picture in the new format, or
            // the reverse, is not mistaken for success. The frame variable is used again each
            // round and has to be freed first.
            ASSERT_TRUE(captureVideo(frame, [&](const auto& f) { return picture.is_it(f) && change.shows(f); }))
                << picture.name << ", " << change.name;
            RVXlib_recv_free_video_v2(receiver_, &frame);
        }
        RVXlib_audio_frame_v2_t audio{};
        // The pop-up index counts from zero, so choosing 3 gives 4 channels.
        ASSERT_TRUE(captureAudio(audio, [](const auto& a) { return a.no_channels == 4; })) << picture.name;
        RVXlib_recv_free_audio_v2(receiver_, &audio);
        // Leaves type 0 so that the signal step has something to change for the next picture. The
        // restart this causes is run here and does not stay queued.
        userChangedAudioType(1);
        ASSERT_TRUE(runQueued()) << picture.name;
    }
    // The 16-bit test toggles: leave it off, and the sound as it started, for the tests after.
    userRequested16BitTest();
    // audioSettings() gives a reference to state that outlives this test; writing to it directly
    // sets the values without another restart.
    AudioSettings& audio = audioSettings();
    audio.channel_count = 2;
    audio.type = AudioType::Noise;
}

}  // namespace
