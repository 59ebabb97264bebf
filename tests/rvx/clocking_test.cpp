// Video and audio clocking: sends paced on an absolute schedule, timecodes from counts.
#include "sdk_fixture.h"

#include <chrono>
#include <thread>

namespace rvx::test {
namespace {

using Clock = std::chrono::steady_clock;

class ClockingTest : public SdkTest {};

TEST_F(ClockingTest, ClockedVideoIsPacedAndStampedFromTheFrameCount) {
    auto* sender = makeSender("clocked video", true);
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitForConnections(sender, 1));
    std::vector<uint8_t> picture(64 * 16 * 2, 0x80);
    auto frame = videoFrame(64, 16, RVXlib_FourCC_type_UYVY, picture.data());
    frame.frame_rate_N = 30000;
    frame.frame_rate_D = 1001;
    constexpr int kFrames = 31;
    std::vector<int64_t> timecodes;
    std::thread capturer([&] {
        while (timecodes.size() < kFrames) {
            RVXlib_video_frame_v2_t got{};
            if (!captureType(receiver, RVXlib_frame_type_video, &got, nullptr, nullptr)) return;
            timecodes.push_back(got.timecode);
            RVXlib_recv_free_video_v2(receiver, &got);
        }
    });
    const auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) RVXlib_send_send_video_v2(sender, &frame);
    // Frame k is due k frame times after the first: 30 intervals of 1001/30000 s.
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(30 * 33366));
    capturer.join();
    ASSERT_EQ(timecodes.size(), static_cast<std::size_t>(kFrames));
    for (int64_t k = 0; k < kFrames; ++k) EXPECT_EQ(timecodes[k] - timecodes[0], k * 10'000'000 * 1001 / 30000);
}

TEST_F(ClockingTest, FieldsCountAsHalfFrames) {
    auto* sender = makeSender("clocked fields", true);
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitForConnections(sender, 1));
    std::vector<uint8_t> picture(64 * 16 * 2, 0x80);
    auto frame = videoFrame(64, 8, RVXlib_FourCC_type_UYVY, picture.data(), RVXlib_frame_format_type_field_0);
    frame.frame_rate_N = 25;
    std::vector<int64_t> timecodes;
    for (int i = 0; i < 4; ++i) {
        frame.frame_format_type = i % 2 ? RVXlib_frame_format_type_field_1 : RVXlib_frame_format_type_field_0;
        RVXlib_send_send_video_v2(sender, &frame);
    }
    for (int i = 0; i < 4; ++i) {
        RVXlib_video_frame_v2_t got{};
        ASSERT_TRUE(captureType(receiver, RVXlib_frame_type_video, &got, nullptr, nullptr));
        timecodes.push_back(got.timecode);
        RVXlib_recv_free_video_v2(receiver, &got);
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(timecodes[k] - timecodes[0], k * 200'000);  // 20 ms per field
}

TEST_F(ClockingTest, ClockedAudioIsPacedBySamples) {
    auto* sender = makeSender("clocked audio", false, true);
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitForConnections(sender, 1));
    std::vector<float> samples(2 * 4800, 0.5f);
    RVXlib_audio_frame_v2_t audio{48000, 2, 4800, RVXlib_send_timecode_synthesize, samples.data(), 4800 * 4, nullptr, 0};
    const auto start = Clock::now();
    for (int i = 0; i < 11; ++i) RVXlib_send_send_audio(sender, &audio);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
    int64_t first = 0;
    for (int k = 0; k < 11; ++k) {
        RVXlib_audio_frame_v2_t got{};
        ASSERT_TRUE(captureType(receiver, RVXlib_frame_type_audio, nullptr, &got, nullptr));
        if (k == 0) first = got.timecode;
        EXPECT_EQ(got.timecode - first, k * 1'000'000);
        RVXlib_recv_free_audio_v2(receiver, &got);
    }
}

TEST_F(ClockingTest, VideoAndAudioFromTwoThreadsKeepTheirOwnSchedules) {
    auto* sender = makeSender("two threads", true, true);
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitForConnections(sender, 1));
    constexpr int kFrames = 30, kBuffers = 50;
    std::vector<int64_t> video_timecodes, audio_timecodes;
    std::thread capturer([&] {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while ((video_timecodes.size() < kFrames || audio_timecodes.size() < kBuffers) && Clock::now() < until) {
            RVXlib_video_frame_v2_t v{};
            RVXlib_audio_frame_v2_t a{};
            const int type = RVXlib_recv_capture_v2(receiver, &v, &a, nullptr, 100);
            if (type == RVXlib_frame_type_video) {
                video_timecodes.push_back(v.timecode);
                RVXlib_recv_free_video_v2(receiver, &v);
            } else if (type == RVXlib_frame_type_audio) {
                audio_timecodes.push_back(a.timecode);
                RVXlib_recv_free_audio_v2(receiver, &a);
            }
        }
    });
    std::vector<uint8_t> picture(320 * 180 * 2, 0x80);
    std::vector<float> samples(2 * 960, 0.1f);
    std::thread video([&] {
        auto frame = videoFrame(320, 180, RVXlib_FourCC_type_UYVY, picture.data());
        frame.frame_rate_N = 30;
        for (int i = 0; i < kFrames; ++i) RVXlib_send_send_video_v2(sender, &frame);
    });
    std::thread audio([&] {
        RVXlib_audio_frame_v2_t buffer{48000, 2, 960, RVXlib_send_timecode_synthesize, samples.data(), 3840, nullptr, 0};
        for (int i = 0; i < kBuffers; ++i) RVXlib_send_send_audio(sender, &buffer);
    });
    video.join();
    audio.join();
    capturer.join();
    ASSERT_EQ(video_timecodes.size(), static_cast<std::size_t>(kFrames));
    ASSERT_EQ(audio_timecodes.size(), static_cast<std::size_t>(kBuffers));
    for (int k = 0; k < kFrames; ++k) EXPECT_EQ(video_timecodes[k] - video_timecodes[0], k * 10'000'000 / 30);
    for (int k = 0; k < kBuffers; ++k) EXPECT_EQ(audio_timecodes[k] - audio_timecodes[0], k * 200'000);
}

TEST_F(ClockingTest, UnclockedSendsDoNotWaitForTheFrameRate) {
    auto* sender = makeSender("unclocked", false, false);
    std::vector<uint8_t> picture(64 * 16 * 2, 0x80);
    auto frame = videoFrame(64, 16, RVXlib_FourCC_type_UYVY, picture.data());
    frame.frame_rate_N = 1;  // one frame a second, were it clocked
    const auto start = Clock::now();
    for (int i = 0; i < 60; ++i) RVXlib_send_send_video_v2(sender, &frame);
    std::vector<float> samples(48000, 0.0f);
    RVXlib_audio_frame_v2_t audio{48000, 1, 48000, RVXlib_send_timecode_synthesize, samples.data(), 0, nullptr, 0};
    for (int i = 0; i < 60; ++i) RVXlib_send_send_audio(sender, &audio);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace rvx::test
