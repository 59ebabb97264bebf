// The control actions against the real engine: metadata the receiver reads, restarts it sees.
#include "core/control_actions.h"

#include <cmath>

#include "core/audio_settings.h"
#include "core/engine_settings.h"
#include "engine_fixture.h"

namespace {

using namespace patternfeed;

// Adds a recording control host to the engine fixture, so that a test can see when changing one
// control makes the actions move another. The actions are called directly, as the user interface
// would call them, and their effect is read from the settings, from the host's recorded items or
// from what the receiver gets.
class ControlActionsTest : public patternfeed_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ControlHost host;
        host.select_frame_format = [this](int item) { frame_format_item_ = item; };
        host.select_image_size = [this](int item) { image_size_item_ = item; };
        setControlHost(host);
    }

    // The metadata texts that arrive until `count` have come (or the time-out).
    std::vector<std::string> receiveMetadata(std::size_t count) {
        // Asks the receiver for metadata alone. On a time-out the texts received so far are
        // returned, so the caller's comparison shows which ones are missing.
        std::vector<std::string> texts;
        waitFor([&] {
            RVXlib_metadata_frame_t metadata{};
            if (RVXlib_recv_capture_v2(receiver_, nullptr, nullptr, &metadata, 100) == RVXlib_frame_type_metadata) {
                texts.emplace_back(metadata.p_data);
                RVXlib_recv_free_metadata(receiver_, &metadata);
            }
            return texts.size() >= count;
        });
        return texts;
    }

    // -1 means that no selection has been asked for.
    int frame_format_item_ = -1;
    int image_size_item_ = -1;
};

TEST_F(ControlActionsTest, MetadataControlsSendTheirTexts) {
    userSelectedSendGPI();  // no sender yet: nothing sent, the cycle stays at its start
    submitBars();
    connect();
    RVXlib_video_frame_v2_t frame{};
    // A received frame proves that the connection is up. The texts below are sent once, so they
    // must not go out before there is a receiver to take them.
    ASSERT_TRUE(captureVideo(frame));
    RVXlib_recv_free_video_v2(receiver_, &frame);

    // The texts differ from the arguments: GPI 3 becomes bit 2, counted from zero; controller 7 at
    // value 100 becomes B0 07 64 in hexadecimal; the DMX levels 255, 128, 0 become ff 80 00, and
    // the two switches ff and 00.
    userChangedGPI(3, 1);
    userChangedMIDISlider(7, 100);
    sendDMXData({1, 255, 128, 0, true, false});
    userPressedMiscMetadataSender(2);
    userPressedMiscMetadataSender(0);  // the title item sends nothing
    customMetadataDidEnd("<my_xml a=\"1\"/>");
    // The cycle has four texts, so the fifth press repeats the first. That the map comes first
    // here also shows that the press before the sender existed did not advance it.
    for (int press = 0; press < 5; ++press) userSelectedSendGPI();
    const std::vector<std::string> expected = {
        "<GPI_BIT bit=\"2\">1</GPI_BIT>",
        "<MIDI>B00764</MIDI>",
        "<DMX universe=\"1\" refresh=\"500\" lifetime=\"-1\">ff8000ff00</DMX>",
        "<SRC_TECHNICAL_INFO><health><video>OK</video></health></SRC_TECHNICAL_INFO>",
        "<my_xml a=\"1\"/>",
        "<GPI_GLOBAL_MAP>0000011110000111</GPI_GLOBAL_MAP>",
        "<GPI_BIT bit=\"1\">0</GPI_BIT>",
        "<GPI_BIT bit=\"1\">1</GPI_BIT>",
        "<GPI_TRIGGER deviceid=\"0\">16</GPI_TRIGGER>",
        "<GPI_GLOBAL_MAP>0000011110000111</GPI_GLOBAL_MAP>",
    };
    EXPECT_EQ(receiveMetadata(expected.size()), expected);
    EXPECT_EQ(customMetadata(), "<my_xml a=\"1\"/>");
}

// A rate change that switches between clocked and unclocked sending stops the engine at once, and
// the queued reload starts it again. A change between two clocked rates leaves it running.
TEST_F(ControlActionsTest, FrameRateChangesRestartWhenTheClockingChanges) {
    stillPatternAction(kStillBars);
    connect();
    RVXlib_video_frame_v2_t frame{};
    ASSERT_TRUE(captureVideo(frame));
    RVXlib_recv_free_video_v2(receiver_, &frame);

    userPressedFrameRate(7);  // "Benchmark": unclocked, restarts
    EXPECT_FALSE(senderEngineRunning());
    ASSERT_TRUE(runQueued());  // the reload starts the engine again
    // The condition skips frames sent at the old rate that are still on their way.
    ASSERT_TRUE(captureVideo(frame, [](const auto& f) { return f.frame_rate_N == 60 && f.frame_rate_D == 1; }));
    RVXlib_recv_free_video_v2(receiver_, &frame);

    userPressedFrameRate(1);  // back to 25: clocked again, restarts
    EXPECT_FALSE(senderEngineRunning());
    ASSERT_TRUE(runQueued());
    // 25 frames a second are sent as 30000/1200.
    ASSERT_TRUE(captureVideo(frame, [](const auto& f) { return f.frame_rate_N == 30000 && f.frame_rate_D == 1200; }));
    RVXlib_recv_free_video_v2(receiver_, &frame);

    userPressedFrameRate(5);  // 59.94, clocked like 25: only a reload
    EXPECT_TRUE(senderEngineRunning());
    ASSERT_TRUE(runQueued());
    ASSERT_TRUE(captureVideo(frame, [](const auto& f) { return f.frame_rate_N == 60000 && f.frame_rate_D == 1001; }));
    RVXlib_recv_free_video_v2(receiver_, &frame);
}

TEST_F(ControlActionsTest, SeparateFieldsKeepTo1080Lines) {
    // Written directly into the settings, so that the only action so far is the one under test.
    engineSettings().image_size_code = kSize720;
    userChangedProgressive(kSeparateFields);
    EXPECT_EQ(engineSettings().image_size_code, kSize1080);
    EXPECT_EQ(image_size_item_, kSize1080);
    // The newest choice wins: separate fields forced the size to 1080 above, and now a size other
    // than 1080 gives up separate fields instead of being refused.
    userChangedImageSize(kSize576);
    EXPECT_EQ(engineSettings().frame_format, kProgressive);
    EXPECT_EQ(frame_format_item_, kProgressive);
    userChangedImageSize(kSize2160);  // progressive now: nothing else changes
    EXPECT_EQ(engineSettings().frame_format, kProgressive);
}

TEST_F(ControlActionsTest, AudioTypeAndChannelsRestartTheSound) {
    stillPatternAction(kStillBars);
    connect();
    EXPECT_TRUE(userChangedAudioType(0));  // the tone, with the caution alert
    ASSERT_TRUE(runQueued());
    // Needs no queued reload, unlike the type and the channel count: the running sound takes up
    // the new level.
    userPressedAudioLevel(3);  // -20 dB
    RVXlib_audio_frame_v2_t audio{};
    ASSERT_TRUE(captureAudio(audio, [](const auto& a) {
        float peak = 0;
        for (int n = 0; n < a.no_samples; ++n) peak = std::max(peak, std::fabs(a.p_data[n]));
        // Sample 12 is a quarter of the tone's 48-sample cycle, where the sine peaks. Checking it
        // as well as the peak rejects noise and buffers still at the old level.
        return std::fabs(peak - 0.1f) < 1e-4f && std::fabs(a.p_data[12] - 0.1f) < 1e-4f;  // the sine at -20 dB
    }));
    RVXlib_recv_free_audio_v2(receiver_, &audio);

    userChangedChannelCount(1);
    ASSERT_TRUE(runQueued());
    ASSERT_TRUE(captureAudio(audio, [](const auto& a) { return a.no_channels == 1; }));
    RVXlib_recv_free_audio_v2(receiver_, &audio);
    EXPECT_FALSE(userChangedAudioType(1));  // noise: no alert

    // Item 0 switches the sound off as well as setting the count to 0.
    userChangedChannelCount(0);
    EXPECT_FALSE(audioSettings().enabled);
    EXPECT_EQ(audioSettings().channel_count, 0);
}

TEST_F(ControlActionsTest, ColourInformationChoices) {
    userSelectedHLG();
    EXPECT_EQ(engineSettings().colour_information, kColourHlg);
    userSelectedSDR();
    EXPECT_EQ(engineSettings().colour_information, kColourSdr);
    userSelectedPQ();
    EXPECT_EQ(engineSettings().colour_information, kColourPq);
}

}  // namespace
