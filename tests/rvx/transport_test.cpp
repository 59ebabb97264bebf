// Pictures, sound and metadata between a sender and receivers in one process, over loopback.
#include "sdk_fixture.h"
#include "signals/test_picture.h"

#include <cstring>

namespace rvx::test {
namespace {

struct LayoutCase {
    const char* name;
    uint32_t fourcc;
};

constexpr LayoutCase kLayouts[] = {{"UYVY", RVXlib_FourCC_type_UYVY},
                                   {"BGRA", RVXlib_FourCC_type_BGRA},
                                   {"P216", RVXlib_FourCC_type_P216}};

std::size_t tightBytes(uint32_t fourcc, int width, int height) {
    return static_cast<std::size_t>(width) * height * (fourcc == RVXlib_FourCC_type_UYVY ? 2 : 4);
}

class TransportTest : public SdkTest {
protected:
    // Sends the test picture until one arrives; returns it (caller frees).
    RVXlib_video_frame_v2_t sendAndCapture(RVXlib_send_instance_t sender, RVXlib_recv_instance_t receiver,
                                           RVXlib_video_frame_v2_t frame) {
        RVXlib_video_frame_v2_t got{};
        const bool arrived = waitFor([&] {
            RVXlib_send_send_video_v2(sender, &frame);
            return captureType(receiver, RVXlib_frame_type_video, &got, nullptr, nullptr, 200);
        });
        EXPECT_TRUE(arrived);
        return got;
    }
};

TEST_F(TransportTest, RawPicturesOfEveryLayoutArriveUnchangedWithTheirDescription) {
    for (const auto& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        auto* sender = makeSender(std::string("raw ") + layout.name);
        ASSERT_NE(sender, nullptr);
        auto* receiver = makeReceiver(sender);
        ASSERT_TRUE(waitForConnections(sender, 1));
        std::vector<uint8_t> picture;
        tools::drawTestPicture(layout.fourcc, 320, 180, 7, picture);
        auto frame = videoFrame(320, 180, layout.fourcc, picture.data());
        frame.frame_rate_N = 30000;
        frame.frame_rate_D = 1001;
        frame.picture_aspect_ratio = 1.25f;
        frame.timecode = 123456789;
        frame.p_metadata = "<colour space=\"bt_709\"/>";
        const auto got = sendAndCapture(sender, receiver, frame);
        ASSERT_NE(got.p_data, nullptr);
        EXPECT_EQ(got.xres, 320);
        EXPECT_EQ(got.yres, 180);
        EXPECT_EQ(got.FourCC, layout.fourcc);
        EXPECT_EQ(got.frame_rate_N, 30000);
        EXPECT_EQ(got.frame_rate_D, 1001);
        EXPECT_FLOAT_EQ(got.picture_aspect_ratio, 1.25f);
        EXPECT_EQ(got.frame_format_type, RVXlib_frame_format_type_progressive);
        EXPECT_EQ(got.timecode, 123456789);
        ASSERT_NE(got.p_metadata, nullptr);
        EXPECT_STREQ(got.p_metadata, "<colour space=\"bt_709\"/>");
        EXPECT_GT(got.timestamp, 0);
        EXPECT_EQ(got.line_stride_in_bytes, 320 * (layout.fourcc == RVXlib_FourCC_type_BGRA ? 4 : 2));
        EXPECT_EQ(std::memcmp(got.p_data, picture.data(), tightBytes(layout.fourcc, 320, 180)), 0);
        RVXlib_recv_free_video_v2(receiver, &got);
    }
}

TEST_F(TransportTest, PaddedLinesOnSendArriveTightlyPacked) {
    auto* sender = makeSender("padded");
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitForConnections(sender, 1));
    std::vector<uint8_t> tight;
    tools::drawTestPicture(RVXlib_FourCC_type_UYVY, 64, 16, 3, tight);
    const int stride = 64 * 2 + 40;
    std::vector<uint8_t> padded(static_cast<std::size_t>(stride) * 16, 0xEE);
    for (int y = 0; y < 16; ++y) std::memcpy(&padded[y * stride], &tight[y * 128], 128);
    auto frame = videoFrame(64, 16, RVXlib_FourCC_type_UYVY, padded.data());
    frame.line_stride_in_bytes = stride;
    const auto got = sendAndCapture(sender, receiver, frame);
    ASSERT_NE(got.p_data, nullptr);
    EXPECT_EQ(std::memcmp(got.p_data, tight.data(), tight.size()), 0);
    RVXlib_recv_free_video_v2(receiver, &got);
}

TEST_F(TransportTest, AudioArrivesPlanarWithItsFormat) {
    auto* sender = makeSender("audio");
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitForConnections(sender, 1));
    // Three channels with a padded channel stride.
    const int samples = 480, stride_floats = 500;
    std::vector<float> data(3 * stride_floats);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < samples; ++i) data[c * stride_floats + i] = static_cast<float>(c + 1) * 0.001f * i;
    RVXlib_audio_frame_v2_t frame{44100, 3, samples, 42, data.data(), stride_floats * 4, nullptr, 0};
    RVXlib_audio_frame_v2_t got{};
    ASSERT_TRUE(waitFor([&] {
        RVXlib_send_send_audio(sender, &frame);
        return captureType(receiver, RVXlib_frame_type_audio, nullptr, &got, nullptr, 200);
    }));
    EXPECT_EQ(got.sample_rate, 44100);
    EXPECT_EQ(got.no_channels, 3);
    EXPECT_EQ(got.no_samples, samples);
    EXPECT_EQ(got.timecode, 42);
    EXPECT_EQ(got.channel_stride_in_bytes, samples * 4);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(got.p_data) + c * got.channel_stride_in_bytes,
                              &data[c * stride_floats], samples * 4), 0);
    RVXlib_recv_free_audio_v2(receiver, &got);
}

TEST_F(TransportTest, SeveralReceiversEachGetEveryFrame) {
    auto* sender = makeSender("fan out", true);
    std::vector<RVXlib_recv_instance_t> list;
    for (int i = 0; i < 3; ++i) list.push_back(makeReceiver(sender));
    ASSERT_TRUE(waitForConnections(sender, 3));
    std::vector<uint8_t> picture;
    tools::drawTestPicture(RVXlib_FourCC_type_UYVY, 256, 144, -1, picture);
    auto frame = videoFrame(256, 144, RVXlib_FourCC_type_UYVY, picture.data());
    std::vector<std::vector<int64_t>> timecodes(list.size());
    std::vector<std::thread> capturers;
    for (std::size_t k = 0; k < list.size(); ++k) {
        capturers.emplace_back([&, k] {
            while (timecodes[k].size() < 20) {
                RVXlib_video_frame_v2_t got{};
                if (!captureType(list[k], RVXlib_frame_type_video, &got, nullptr, nullptr)) return;
                timecodes[k].push_back(got.timecode);
                RVXlib_recv_free_video_v2(list[k], &got);
            }
        });
    }
    for (int64_t i = 0; i < 20; ++i) {
        frame.timecode = 1000 + i;
        RVXlib_send_send_video_v2(sender, &frame);
    }
    for (auto& t : capturers) t.join();
    std::vector<int64_t> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = 1000 + i;
    for (const auto& got : timecodes) EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace rvx::test
