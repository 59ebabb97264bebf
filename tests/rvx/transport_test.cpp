// Pictures, sound and metadata between a sender and receivers in one process, over loopback.
#include "sdk_fixture.h"
#include "signals/test_picture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rvx::test {
namespace {

struct LayoutCase {
    const char* name;
    uint32_t fourcc;
};

constexpr LayoutCase kLayouts[] = {{"UYVY", RVXlib_FourCC_type_UYVY},
                                   {"BGRA", RVXlib_FourCC_type_BGRA},
                                   {"P216", RVXlib_FourCC_type_P216}};

// UYVY takes 2 bytes a pixel. P216 takes 4 like BGRA, because a 16-bit luma plane is followed by a
// chroma plane of equal size. At 320x180 that makes 115200 bytes for UYVY and 230400 for the other
// two. The cast comes first so that the product is computed in size_t.
std::size_t tightBytes(uint32_t fourcc, int width, int height) {
    return static_cast<std::size_t>(width) * height * (fourcc == RVXlib_FourCC_type_UYVY ? 2 : 4);
}

class TransportTest : public SdkTest {
protected:
    // Sends the test picture until one arrives; returns it (caller frees).
    RVXlib_video_frame_v2_t sendAndCapture(RVXlib_send_instance_t sender, RVXlib_recv_instance_t receiver,
                                           RVXlib_video_frame_v2_t frame) {
        RVXlib_video_frame_v2_t got{};
        // Every try sends the frame again and then waits up to 200 ms for a picture, so one that
        // went missing early does not fail the test. The frame is a copy, but its pointers still
        // lead to the caller's picture and metadata, which must outlive this call.
        const bool arrived = waitFor([&] {
            RVXlib_send_send_video_v2(sender, &frame);
            return captureType(receiver, RVXlib_frame_type_video, &got, nullptr, nullptr, 200);
        });
        // ASSERT macros need a function that returns void, so a timeout is only recorded here and
        // the zeroed frame goes back. Callers therefore check p_data before they read the picture.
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
        // These values differ from what the picture itself would suggest, so a default filled in
        // on the way would show: 320x180 square pixels give an aspect of about 1.78, not 1.25.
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
        // For P216 the stride covers one luma line, 640 bytes, although the picture has 4 bytes a
        // pixel: the chroma plane follows the luma plane with the same stride. The comparison
        // below spans both planes.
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
    // The expected picture is 128 * 16 = 2048 bytes without gaps, so this fails if padding travels
    // along or the lines arrive with another stride.
    EXPECT_EQ(std::memcmp(got.p_data, tight.data(), tight.size()), 0);
    RVXlib_recv_free_video_v2(receiver, &got);
}

TEST_F(TransportTest, AudioArrivesPlanarWithItsFormat) {
    auto* sender = makeSender("audio");
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitForConnections(sender, 1));
    // Three channels with a padded channel stride.
    const int samples = 480, stride_floats = 500;
    // Each channel has room for 500 floats but only 480 samples; the last 20 stay zero and must
    // not be delivered as sound.
    std::vector<float> data(3 * stride_floats);
    // The slope differs by channel, so swapped or mixed channels are noticed: sample 10 is about
    // 0.01, 0.02 and 0.03 in channels 0, 1 and 2.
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
    // The channels were sent 2000 bytes apart and must arrive 1920 apart, with the padding gone.
    // That is why the loop below steps through the two buffers with different strides.
    EXPECT_EQ(got.channel_stride_in_bytes, samples * 4);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(got.p_data) + c * got.channel_stride_in_bytes,
                              &data[c * stride_floats], samples * 4), 0);
    RVXlib_recv_free_audio_v2(receiver, &got);
}

TEST_F(TransportTest, SeveralReceiversEachGetTheFramesInOrder) {
    auto* sender = makeSender("fan out", true);
    std::vector<RVXlib_recv_instance_t> list;
    for (int i = 0; i < 3; ++i) list.push_back(makeReceiver(sender));
    ASSERT_TRUE(waitForConnections(sender, 3));
    std::vector<uint8_t> picture;
    tools::drawTestPicture(RVXlib_FourCC_type_UYVY, 256, 144, -1, picture);
    auto frame = videoFrame(256, 144, RVXlib_FourCC_type_UYVY, picture.data());
    constexpr int kFrames = 20;
    // Each receiver captures until the end marker that follows the frames. One that is scheduled
    // late may lose frames from its bounded queue, as designed, but never gets them out of order
    // and always gets the last.
    std::vector<std::vector<int64_t>> timecodes(list.size());
    std::vector<std::thread> capturers;
    for (std::size_t k = 0; k < list.size(); ++k) {
        // The index is captured by value because the loop goes on changing it. Each thread appends
        // only to its own list, and the outer vector already has its full size, so no lock is
        // needed as long as the lists are read after the joins.
        capturers.emplace_back([&, k] {
            captureUntilEnd(list[k],
                            [&](const RVXlib_video_frame_v2_t& video) { timecodes[k].push_back(video.timecode); });
        });
    }
    for (int64_t i = 0; i < kFrames; ++i) {
        frame.timecode = 1000 + i;
        RVXlib_send_send_video_v2(sender, &frame);
    }
    // The marker has to follow the last frame: it ends each capture loop, and the joins below wait
    // for that.
    sendEndMarker(sender);
    for (auto& t : capturers) t.join();
    for (const auto& got : timecodes) {
        // At least 10 of the 20 frames must arrive. As an ASSERT this also keeps front() and
        // back() below from being called on an empty list.
        ASSERT_GE(got.size(), static_cast<std::size_t>(kFrames / 2));
        // is_sorted accepts equal neighbours, so adjacent_find rules out repeats: 1000, 1002, 1003
        // passes as a gap, while 1002, 1002 fails.
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()) && std::adjacent_find(got.begin(), got.end()) == got.end());
        EXPECT_GE(got.front(), 1000);
        EXPECT_EQ(got.back(), 1000 + kFrames - 1);
    }
}

// Largest difference between two byte pictures, optionally skipping every fourth byte (alpha).
int largestDifference(const uint8_t* a, const uint8_t* b, std::size_t size, bool skip_alpha) {
    // Samples are compared byte by byte, so for 16-bit P216 a step from 0x00ff to 0x0100 would
    // count as 255. The conversion test asks for P216 output only with a tolerance of 0, where
    // this makes no difference.
    int largest = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // BGRA stores alpha as the last of each four bytes, at offsets 3, 7, 11 and so on.
        if (skip_alpha && i % 4 == 3) continue;
        largest = std::max(largest, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    }
    return largest;
}

TEST_F(TransportTest, ReceiversConvertToTheirColourFormat) {
    // Each test picture is drawn from the same RGB bars, so a conversion can be checked against
    // the picture drawn directly in the target layout.
    const struct {
        const char* name;
        uint32_t sent;
        int colour_format;
        uint32_t expected;
        // Largest allowed difference of a byte. It is 0 where the layout stays as sent, and a few
        // steps where converting between RGB and YUV or cutting 16 bits to 8 rounds.
        int tolerance;
    } cases[] = {
        {"UYVY as BGRA", RVXlib_FourCC_type_UYVY, RVXlib_recv_color_format_BGRA, RVXlib_FourCC_type_BGRA, 3},
        {"UYVY stays UYVY", RVXlib_FourCC_type_UYVY, RVXlib_recv_color_format_UYVY_BGRA, RVXlib_FourCC_type_UYVY, 0},
        {"BGRA keeps alpha", RVXlib_FourCC_type_BGRA, RVXlib_recv_color_format_UYVY_BGRA, RVXlib_FourCC_type_BGRA, 0},
        {"BGRA as UYVY", RVXlib_FourCC_type_BGRA, RVXlib_recv_color_format_UYVY, RVXlib_FourCC_type_UYVY, 2},
        {"P216 as UYVY", RVXlib_FourCC_type_P216, RVXlib_recv_color_format_UYVY_BGRA, RVXlib_FourCC_type_UYVY, 1},
        {"P216 as BGRA", RVXlib_FourCC_type_P216, RVXlib_recv_color_format_BGRA, RVXlib_FourCC_type_BGRA, 4},
        {"P216 kept by best", RVXlib_FourCC_type_P216, RVXlib_recv_color_format_best, RVXlib_FourCC_type_P216, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* sender = makeSender(c.name);
        auto* receiver = makeReceiver(sender, c.colour_format);
        ASSERT_TRUE(waitForConnections(sender, 1));
        std::vector<uint8_t> picture, expected;
        // 140 pixels: every bar edge falls between two chroma pairs.
        tools::drawTestPicture(c.sent, 140, 32, 2, picture);
        tools::drawTestPicture(c.expected, 140, 32, 2, expected);
        const auto got = sendAndCapture(sender, receiver, videoFrame(140, 32, c.sent, picture.data()));
        ASSERT_NE(got.p_data, nullptr);
        EXPECT_EQ(got.FourCC, c.expected);
        // UYVY and P216 carry no alpha, so the receiver has to make it up. Those bytes are left
        // out of the comparison and the first pixel is checked for full opacity instead. A picture
        // sent as BGRA has its alpha compared like any other byte.
        const bool alpha_made = c.expected == RVXlib_FourCC_type_BGRA && c.sent != RVXlib_FourCC_type_BGRA;
        EXPECT_LE(largestDifference(got.p_data, expected.data(), expected.size(), alpha_made), c.tolerance);
        if (alpha_made) {
            EXPECT_EQ(got.p_data[3], 255);
        }
        RVXlib_recv_free_video_v2(receiver, &got);
    }
}

TEST_F(TransportTest, CompressedPicturesKeepQualityAlphaAndSixteenBits) {
    // Set ahead of the first sender, so that all three senders and their receivers are created
    // under it.
    setenv("RVX_CODEC", "compressed", 1);
    const struct {
        const char* name;
        uint32_t fourcc;
        // UYVY may lose a little: 40 dB with a peak of 255 is a mean squared error of about 6.5.
        // The other two layouts must come back exact, which the byte comparison below enforces.
        double min_psnr;
    } cases[] = {{"UYVY", RVXlib_FourCC_type_UYVY, 40.0},
                 {"BGRA", RVXlib_FourCC_type_BGRA, 99.0},
                 {"P216", RVXlib_FourCC_type_P216, 99.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* sender = makeSender(std::string("compressed ") + c.name);
        auto* receiver = makeReceiver(sender);
        ASSERT_TRUE(waitForConnections(sender, 1));
        std::vector<uint8_t> picture;
        tools::drawTestPicture(c.fourcc, 1280, 720, 5, picture);
        // The counters are read before and after because sendAndCapture may send the picture more
        // than once; the size check needs an average per frame, not a total.
        int64_t received_before = 0, bytes_before = 0;
        RVXlib_recv_get_performance(receiver, &received_before, nullptr, &bytes_before);
        const auto got = sendAndCapture(sender, receiver, videoFrame(1280, 720, c.fourcc, picture.data()));
        ASSERT_NE(got.p_data, nullptr);
        EXPECT_EQ(got.FourCC, c.fourcc);
        EXPECT_GE(tools::lumaPsnr(c.fourcc, 1280, 720, picture.data(), got.p_data), c.min_psnr);
        // The PSNR covers luma only, so damage to alpha or chroma would pass it. Comparing all the
        // bytes catches that for the layouts expected to be exact.
        if (c.fourcc != RVXlib_FourCC_type_UYVY) {
            EXPECT_EQ(std::memcmp(got.p_data, picture.data(), picture.size()), 0);
        }
        int64_t received = 0, bytes = 0;
        RVXlib_recv_get_performance(receiver, &received, nullptr, &bytes);
        // Smaller on the wire than raw.
        EXPECT_LT((bytes - bytes_before) / std::max<int64_t>(1, received - received_before),
                  static_cast<int64_t>(picture.size()));
        RVXlib_recv_free_video_v2(receiver, &got);
    }
}

TEST_F(TransportTest, FieldPairsArriveWovenUnlessFieldsAreAllowed) {
    auto* sender = makeSender("fields", true);
    // The two receivers differ only in the last argument, which allows separate fields.
    auto* woven = makeReceiver(sender, RVXlib_recv_color_format_best, RVXlib_recv_bandwidth_highest, false);
    auto* separate = makeReceiver(sender, RVXlib_recv_color_format_best, RVXlib_recv_bandwidth_highest, true);
    ASSERT_TRUE(waitForConnections(sender, 2));
    std::vector<uint8_t> picture;
    tools::drawTestPicture(RVXlib_FourCC_type_P216, 256, 96, 4, picture);
    std::atomic<bool> sending{true};
    std::thread fields([&] {
        auto frame = videoFrame(256, 48, RVXlib_FourCC_type_P216, picture.data(), RVXlib_frame_format_type_field_0);
        // A P216 luma line is 512 bytes, so a stride of 1024 skips the other field's lines. The
        // chroma still lines up: 48 lines of 1024 bytes end at 49152, just where the full
        // picture's 96 luma lines of 512 end.
        frame.line_stride_in_bytes = 2 * 256 * 2;
        while (sending) {
            frame.p_data = picture.data();
            frame.frame_format_type = RVXlib_frame_format_type_field_0;
            RVXlib_send_send_video_v2(sender, &frame);
            // Field 1 starts one line, 512 bytes, further down. The same shift moves its chroma
            // start to the second chroma line.
            frame.p_data = picture.data() + 256 * 2;
            frame.frame_format_type = RVXlib_frame_format_type_field_1;
            RVXlib_send_send_video_v2(sender, &frame);
        }
    });
    RVXlib_video_frame_v2_t whole{}, first{}, second{};
    ASSERT_TRUE(captureType(woven, RVXlib_frame_type_video, &whole, nullptr, nullptr));
    EXPECT_EQ(whole.frame_format_type, RVXlib_frame_format_type_interleaved);
    // Two fields of 48 lines make 96, and the woven picture must equal the one both fields were
    // taken from, byte for byte.
    EXPECT_EQ(whole.yres, 96);
    EXPECT_EQ(std::memcmp(whole.p_data, picture.data(), picture.size()), 0);
    ASSERT_TRUE(captureType(separate, RVXlib_frame_type_video, &first, nullptr, nullptr));
    ASSERT_TRUE(captureType(separate, RVXlib_frame_type_video, &second, nullptr, nullptr));
    // The sending thread loops until this flag drops, so it has to be cleared before the join.
    sending = false;
    fields.join();
    EXPECT_EQ(first.yres, 48);
    // Which field this receiver sees first depends on when it joined the running stream, so the
    // test asks only that two in a row have different types.
    EXPECT_NE(first.frame_format_type, second.frame_format_type);
    EXPECT_TRUE(first.frame_format_type == RVXlib_frame_format_type_field_0 ||
                first.frame_format_type == RVXlib_frame_format_type_field_1);
    for (auto* f : {&whole}) RVXlib_recv_free_video_v2(woven, f);
    for (auto* f : {&first, &second}) RVXlib_recv_free_video_v2(separate, f);
}

TEST_F(TransportTest, BandwidthModesChooseWhatArrives) {
    auto* sender = makeSender("bandwidth", true);
    auto* lowest = makeReceiver(sender, RVXlib_recv_color_format_best, RVXlib_recv_bandwidth_lowest);
    auto* audio_only = makeReceiver(sender, RVXlib_recv_color_format_best, RVXlib_recv_bandwidth_audio_only);
    auto* metadata_only = makeReceiver(sender, RVXlib_recv_color_format_best, RVXlib_recv_bandwidth_metadata_only);
    ASSERT_TRUE(waitForConnections(sender, 3));
    std::vector<uint8_t> picture;
    tools::drawTestPicture(RVXlib_FourCC_type_UYVY, 1920, 1080, 1, picture);
    // Two channels of 960 floats back to back, which gives the channel stride of 960 * 4 = 3840
    // bytes used below.
    std::vector<float> tone(2 * 960, 0.25f);
    std::atomic<bool> sending{true};
    // One thread sends all three kinds without pause, so a kind that is missing at a receiver was
    // held back by its bandwidth mode and not by a lack of sending.
    std::thread source([&] {
        auto frame = videoFrame(1920, 1080, RVXlib_FourCC_type_UYVY, picture.data());
        RVXlib_audio_frame_v2_t audio{48000, 2, 960, RVXlib_send_timecode_synthesize, tone.data(), 3840, nullptr, 0};
        RVXlib_metadata_frame_t metadata{0, RVXlib_send_timecode_synthesize, const_cast<char*>("<m/>")};
        while (sending) {
            RVXlib_send_send_video_v2(sender, &frame);
            RVXlib_send_send_audio(sender, &audio);
            RVXlib_send_send_metadata(sender, &metadata);
        }
    });
    RVXlib_video_frame_v2_t proxy{};
    ASSERT_TRUE(captureType(lowest, RVXlib_frame_type_video, &proxy, nullptr, nullptr));
    EXPECT_LE(proxy.xres, 640);
    // Cross-multiplying checks the 16:9 shape in whole numbers, without rounding: 640x360 gives
    // 640 * 1080 = 360 * 1920 = 691200.
    EXPECT_EQ(proxy.xres * 1080, proxy.yres * 1920);
    EXPECT_FLOAT_EQ(proxy.picture_aspect_ratio, 16.0f / 9.0f);
    RVXlib_recv_free_video_v2(lowest, &proxy);

    for (auto* receiver : {audio_only, metadata_only}) {
        int videos = 0, audios = 0, texts = 0;
        // That something does not arrive can only be shown by waiting, so each receiver is watched
        // for a fixed 700 ms.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
        while (std::chrono::steady_clock::now() < until) {
            RVXlib_video_frame_v2_t v{};
            RVXlib_audio_frame_v2_t a{};
            RVXlib_metadata_frame_t m{};
            // All three frame pointers are passed, so the capture call itself filters nothing out.
            // Each captured frame is released by the free function of its kind.
            switch (RVXlib_recv_capture_v2(receiver, &v, &a, &m, 50)) {
            case RVXlib_frame_type_video: ++videos; RVXlib_recv_free_video_v2(receiver, &v); break;
            case RVXlib_frame_type_audio: ++audios; RVXlib_recv_free_audio_v2(receiver, &a); break;
            case RVXlib_frame_type_metadata: ++texts; RVXlib_recv_free_metadata(receiver, &m); break;
            default: break;
            }
        }
        EXPECT_EQ(videos, 0);
        // Metadata reaches both receivers, the audio-only one included; sound is what tells the
        // two modes apart.
        EXPECT_GT(texts, 0);
        if (receiver == audio_only) {
            EXPECT_GT(audios, 0);
        } else {
            EXPECT_EQ(audios, 0);
        }
    }
    sending = false;
    source.join();
}

TEST_F(TransportTest, AReceiverThatStopsReadingStallsNeitherTheSenderNorOthers) {
    auto* sender = makeSender("slow");
    auto* healthy = makeReceiver(sender);
    ASSERT_TRUE(waitForConnections(sender, 1));
    // A peer that says hello and then never reads again.
    const std::string address = RVXlib_send_get_source_name(sender)->p_url_address;
    // The port is what follows the last colon, so colons earlier in the address do no harm.
    const int port = std::stoi(address.substr(address.rfind(':') + 1));
    const int stuck = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(stuck, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // A small receive buffer leaves little room for data that is not read, so the sender soon
    // meets a connection that takes no more.
    const int small = 4096;
    setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string hello = "RVX/1\nreceiver=stuck\n";
    // The fifth byte carries the hello's length, 21 here. The cast keeps only the low 8 bits, so
    // the text must stay below 256 bytes.
    uint8_t head[8] = {1, 0, 0, 0, static_cast<uint8_t>(hello.size()), 0, 0, 0};
    ASSERT_EQ(write(stuck, head, 8), 8);
    ASSERT_EQ(write(stuck, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
    // Both the healthy receiver and the silent peer must count as connected before the frames
    // start, or the stall would not be exercised.
    ASSERT_TRUE(waitForConnections(sender, 2));

    // Written by the capturing thread and read by the main one, hence atomic. It starts at -1
    // because 0 is the first frame's timecode.
    std::atomic<int64_t> last_seen{-1};
    std::atomic<bool> capturing{true};
    std::thread capturer([&] {
        while (capturing) {
            RVXlib_video_frame_v2_t got{};
            // The 50 ms timeout lets the thread look at the capturing flag again even when no
            // picture comes, so the join below can finish.
            if (RVXlib_recv_capture_v2(healthy, &got, nullptr, nullptr, 50) == RVXlib_frame_type_video) {
                last_seen = got.timecode;
                RVXlib_recv_free_video_v2(healthy, &got);
            }
        }
    });
    std::vector<uint8_t> picture;
    tools::drawTestPicture(RVXlib_FourCC_type_UYVY, 1920, 1080, -1, picture);
    auto frame = videoFrame(1920, 1080, RVXlib_FourCC_type_UYVY, picture.data());
    // Each picture is 1920 * 1080 * 2 = 4147200 bytes, so 300 of them come to about 1.2 GB before
    // any compression, far more than the silent peer can hold.
    constexpr int kFrames = 300;
    for (int i = 0; i < kFrames; ++i) {
        frame.timecode = i;
        RVXlib_send_send_video_v2(sender, &frame);
    }
    // Only the last frame, timecode 299, has to arrive; the healthy receiver may miss some on the
    // way. Reaching this line at all shows that the send loop was not blocked for good.
    EXPECT_TRUE(waitFor([&] { return last_seen == kFrames - 1; }));
    capturing = false;
    capturer.join();
    // Closed only after the checks, since an earlier close would end the stall that the test is
    // about.
    close(stuck);
}

}  // namespace
}  // namespace rvx::test
