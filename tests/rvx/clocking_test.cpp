// Video and audio clocking: sends paced on an absolute schedule, timecodes from counts.
#include "sdk_fixture.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace rvx::test {
namespace {

using Clock = std::chrono::steady_clock;

// A receiver scheduled late may lose video frames from its bounded queue, as designed; so each
// frame carries its index in its metadata, and the timecodes that did arrive are checked against
// the indices they belong to.
class ClockingTest : public SdkTest {
protected:
    // One received video frame: the index read back from its metadata and the timecode it came
    // with. The two stay together, so a dropped frame leaves a gap in the indices rather than
    // shifting timecodes onto the wrong frames.
    struct Arrival {
        int64_t index = 0;
        int64_t timecode = 0;
    };

    static void sendIndexed(RVXlib_send_instance_t sender, RVXlib_video_frame_v2_t& frame, int64_t index) {
        // The tag lives only for this call, so the frame may point at it only during the send. The
        // pointer is cleared afterwards because callers reuse one frame for a whole loop and would
        // otherwise keep a dangling pointer.
        const std::string tag = "<i n=\"" + std::to_string(index) + "\"/>";
        frame.p_metadata = tag.c_str();
        RVXlib_send_send_video_v2(sender, &frame);
        frame.p_metadata = nullptr;
    }

    // Video frames with their indices in arrival order, and the timecodes of audio buffers when
    // asked for.
    static std::vector<Arrival> captureArrivals(RVXlib_recv_instance_t receiver,
                                                std::vector<int64_t>* audio_timecodes = nullptr) {
        std::vector<Arrival> arrivals;
        captureUntilEnd(
            receiver,
            [&](const RVXlib_video_frame_v2_t& video) {
                // Stays -1 when the frame has no metadata or the tag does not match. After any
                // earlier arrival, such an index breaks the increasing order that
                // expectTimecodesFromIndices checks.
                long long index = -1;
                if (video.p_metadata) std::sscanf(video.p_metadata, "<i n=\"%lld\"", &index);
                arrivals.push_back({index, video.timecode});
            },
            [&](const RVXlib_audio_frame_v2_t& audio) {
                if (audio_timecodes) audio_timecodes->push_back(audio.timecode);
            });
        return arrivals;
    }

    // Every arrival's timecode lies `offset(index)` after that of frame 0, in increasing order;
    // the last frame sent always arrives, since a full queue drops its oldest frame.
    static void expectTimecodesFromIndices(const std::vector<Arrival>& arrivals, int64_t last_index,
                                           std::size_t at_least, const std::function<int64_t(int64_t)>& offset) {
        // Also guards back() and front() below: the callers pass 10 or 3, so an empty list stops
        // here.
        ASSERT_GE(arrivals.size(), at_least);
        EXPECT_EQ(arrivals.back().index, last_index);
        const auto& first = arrivals.front();
        for (std::size_t k = 1; k < arrivals.size(); ++k) {
            SCOPED_TRACE("frame " + std::to_string(arrivals[k].index));
            EXPECT_GT(arrivals[k].index, arrivals[k - 1].index);
            // Subtracts two offsets instead of taking the offset of the difference, because
            // offset() truncates. At 30000/1001, offset(1) is 333666 and offset(2) is 667333. The
            // step between them is 333667, which offset(1) alone would miss by one.
            EXPECT_EQ(arrivals[k].timecode - first.timecode, offset(arrivals[k].index) - offset(first.index));
        }
    }
};

TEST_F(ClockingTest, ClockedVideoIsPacedAndStampedFromTheFrameCount) {
    auto* sender = makeSender("clocked video", true);
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitForConnections(sender, 1));
    std::vector<uint8_t> picture(64 * 16 * 2, 0x80);
    auto frame = videoFrame(64, 16, RVXlib_FourCC_type_UYVY, picture.data());
    frame.frame_rate_N = 30000;
    frame.frame_rate_D = 1001;
    constexpr int kFrames = 31;
    std::vector<Arrival> arrivals;
    // Captures while the sends are still running, since frames left in the bounded queue would be
    // dropped. The arrivals belong to this thread until the join.
    std::thread capturer([&] { arrivals = captureArrivals(receiver); });
    // Taken before the first send. One frame time is 33366.67 microseconds, rounded down in the
    // bound below, so 30 intervals may fall 20 microseconds short of the exact 1,001,000. A slow
    // machine can only lengthen the time, hence no upper bound.
    const auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) sendIndexed(sender, frame, i);
    // Frame k is due k frame times after the first: 30 intervals of 1001/30000 s.
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(30 * 33366));
    // Comes after the time check, so the marker is not part of the measured time, and before the
    // join, because the capturer runs until the end.
    sendEndMarker(sender);
    capturer.join();
    expectTimecodesFromIndices(arrivals, kFrames - 1, kFrames / 3,
                               [](int64_t k) { return k * 10'000'000 * 1001 / 30000; });
}

TEST_F(ClockingTest, FieldsCountAsHalfFrames) {
    auto* sender = makeSender("clocked fields", true);
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitForConnections(sender, 1));
    std::vector<uint8_t> picture(64 * 16 * 2, 0x80);
    auto frame = videoFrame(64, 8, RVXlib_FourCC_type_UYVY, picture.data(), RVXlib_frame_format_type_field_0);
    // 25 frames a second make 40 ms a frame. Two fields share a frame, so each of them is due 20
    // ms after the one before.
    frame.frame_rate_N = 25;
    constexpr int kFields = 8;
    std::vector<Arrival> arrivals;
    std::thread capturer([&] { arrivals = captureArrivals(receiver); });
    for (int i = 0; i < kFields; ++i) {
        // Even indices are field 0 and odd ones field 1, so indices 0 and 1 form the first frame.
        // The index counts fields, not frames.
        frame.frame_format_type = i % 2 ? RVXlib_frame_format_type_field_1 : RVXlib_frame_format_type_field_0;
        sendIndexed(sender, frame, i);
    }
    sendEndMarker(sender);
    capturer.join();
    expectTimecodesFromIndices(arrivals, kFields - 1, 3, [](int64_t k) { return k * 200'000; });  // 20 ms a field
}

TEST_F(ClockingTest, ClockedAudioIsPacedBySamples) {
    auto* sender = makeSender("clocked audio", false, true);
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitForConnections(sender, 1));
    std::vector<float> samples(2 * 4800, 0.5f);
    // Two channels of 4800 float samples, one channel after the other, hence a stride of 4800 * 4
    // bytes. At 48000 Hz a buffer lasts 100 ms, or 1,000,000 timecode units of 100 ns.
    RVXlib_audio_frame_v2_t audio{48000, 2, 4800, RVXlib_send_timecode_synthesize, samples.data(), 4800 * 4, nullptr, 0};
    const auto start = Clock::now();
    // Eleven buffers leave ten intervals of 100 ms, the 1000 ms expected below. Nothing is
    // captured until the loop ends, so the receiver has to hold them all.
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
    std::vector<Arrival> video_arrivals;
    std::vector<int64_t> audio_timecodes;
    // Both lists are filled by this one thread and read only after it is joined, so they need no
    // lock.
    std::thread capturer([&] { video_arrivals = captureArrivals(receiver, &audio_timecodes); });
    std::vector<uint8_t> picture(320 * 180 * 2, 0x80);
    // 960 samples at 48000 Hz last 20 ms. Fifty buffers and thirty frames at 30 a second therefore
    // cover about the same second, and the two schedules overlap throughout.
    std::vector<float> samples(2 * 960, 0.1f);
    std::thread video([&] {
        auto frame = videoFrame(320, 180, RVXlib_FourCC_type_UYVY, picture.data());
        frame.frame_rate_N = 30;
        for (int i = 0; i < kFrames; ++i) sendIndexed(sender, frame, i);
    });
    std::thread audio([&] {
        RVXlib_audio_frame_v2_t buffer{48000, 2, 960, RVXlib_send_timecode_synthesize, samples.data(), 3840, nullptr, 0};
        for (int i = 0; i < kBuffers; ++i) RVXlib_send_send_audio(sender, &buffer);
    });
    video.join();
    audio.join();
    // Sent once both senders are joined, since an earlier marker could end the capture while one
    // of them still had frames or buffers to send.
    sendEndMarker(sender);
    capturer.join();
    expectTimecodesFromIndices(video_arrivals, kFrames - 1, kFrames / 3,
                               [](int64_t k) { return k * 10'000'000 / 30; });
    // Audio queues are deep enough for every buffer of this test.
    ASSERT_EQ(audio_timecodes.size(), static_cast<std::size_t>(kBuffers));
    for (int k = 0; k < kBuffers; ++k) EXPECT_EQ(audio_timecodes[k] - audio_timecodes[0], k * 200'000);
}

TEST_F(ClockingTest, UnclockedSendsDoNotWaitForTheFrameRate) {
    auto* sender = makeSender("unclocked", false, false);
    std::vector<uint8_t> picture(64 * 16 * 2, 0x80);
    auto frame = videoFrame(64, 16, RVXlib_FourCC_type_UYVY, picture.data());
    frame.frame_rate_N = 1;  // one frame a second, were it clocked
    // Clocked, 60 frames at one a second would take 59 seconds, and the 60 one-second audio
    // buffers another 59. The limit of 30 seconds lies well below either, yet leaves a slow
    // machine ample time.
    const auto start = Clock::now();
    for (int i = 0; i < 60; ++i) RVXlib_send_send_video_v2(sender, &frame);
    std::vector<float> samples(48000, 0.0f);
    RVXlib_audio_frame_v2_t audio{48000, 1, 48000, RVXlib_send_timecode_synthesize, samples.data(), 0, nullptr, 0};
    for (int i = 0; i < 60; ++i) RVXlib_send_send_audio(sender, &audio);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace rvx::test
