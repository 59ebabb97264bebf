// Untrusted peers: malformed, oversized and truncated messages close that one connection with one
// line on standard error; the sender and the receiver go on working.
#include "raw_peer.h"
#include "sdk_fixture.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace rvx::test {
namespace {


class MalformedInputTest : public SdkTest {};

TEST_F(MalformedInputTest, BadReceiversLoseTheirConnectionAndTheSenderGoesOn) {
    auto* sender = makeSender("robust");
    const uint16_t port = portOf(RVXlib_send_get_source_name(sender)->p_url_address);
    Bytes truncated = kHello;
    const Bytes partial = message(5, Bytes(100, 'x'));
    truncated.insert(truncated.end(), partial.begin(), partial.begin() + 30);
    Bytes zero_byte = kHello;
    Bytes with_zero = {0, 0, 0, 0, 0, 0, 0, 0, 'a', 0, 'b'};
    const Bytes zero_message = message(5, with_zero);
    zero_byte.insert(zero_byte.end(), zero_message.begin(), zero_message.end());
    Bytes video_upstream = kHello;
    const Bytes video = message(3, videoPayload(4, 2, RVXlib_FourCC_type_UYVY, 0, Bytes(16, 0)));
    video_upstream.insert(video_upstream.end(), video.begin(), video.end());
    Bytes huge = {1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f};

    const struct {
        const char* name;
        Bytes bytes;
        bool close_after;
    } cases[] = {
        {"not our protocol", text("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), false},
        {"another protocol version", message(1, text("RVX/9\n")), false},
        {"handshake too long", huge, false},
        {"hello with control characters", message(1, text("RVX/1\nname=\x01\n")), false},
        {"metadata cut short", truncated, true},
        {"metadata with a zero byte", zero_byte, false},
        {"video sent upstream", video_upstream, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        waitForLineBudget();
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        testing::internal::CaptureStderr();
        writeAll(fd, c.bytes);
        if (c.close_after) shutdown(fd, SHUT_WR);
        const bool closed = peerCloses(fd);
        // The sender's line is written before it closes the connection.
        const std::string errors = testing::internal::GetCapturedStderr();
        close(fd);
        EXPECT_TRUE(closed);
        EXPECT_EQ(countLines(errors, "rvx: closing the connection from 127.0.0.1: "), 1) << errors;
    }
    // A real receiver is served as before.
    auto* receiver = makeReceiver(sender);
    std::vector<uint8_t> picture(64 * 16 * 2, 0x40);
    auto frame = videoFrame(64, 16, RVXlib_FourCC_type_UYVY, picture.data());
    EXPECT_TRUE(waitFor([&] {
        RVXlib_send_send_video_v2(sender, &frame);
        return captureType(receiver, RVXlib_frame_type_video, nullptr, nullptr, nullptr, 100);
    }));
}

TEST_F(MalformedInputTest, SilentConnectionsBeyondTheLimitMakeRoomAndTimeOut) {
    auto* sender = makeSender("crowded");
    const uint16_t port = portOf(RVXlib_send_get_source_name(sender)->p_url_address);
    // Peers that connect and say nothing: 64 are held until their hello is overdue, and each one
    // beyond them takes the place of the oldest, which is closed at once.
    testing::internal::CaptureStderr();
    std::vector<int> silent;
    for (int i = 0; i < 70; ++i) silent.push_back(connectTo(port));
    // Making room is immediate, the hello's deadline only seconds away: within those, exactly
    // the six oldest connections have been closed.
    std::vector<bool> closed(silent.size());
    waitFor([&] {
        int count = 0;
        for (std::size_t i = 0; i < silent.size(); ++i) {
            pollfd p{silent[i], POLLIN, 0};
            closed[i] = poll(&p, 1, 0) == 1;
            count += closed[i];
        }
        return count >= 6;
    }, 3000);
    const std::string errors = testing::internal::GetCapturedStderr();
    for (std::size_t i = 0; i < silent.size(); ++i) EXPECT_EQ(closed[i], i < 6) << "connection " << i;
    // The burst takes a line a second at most, not a line a connection (connections beyond the
    // listening queue may take a second to get through).
    const int lines = countLines(errors, "rvx: closing a connection without a hello from 127.0.0.1 to make room");
    EXPECT_GE(lines, 1) << errors;
    EXPECT_LE(lines, 3) << errors;
    for (int fd : silent) EXPECT_TRUE(peerCloses(fd));
    for (int fd : silent) close(fd);
    auto* receiver = makeReceiver(sender);
    EXPECT_TRUE(waitFor([&] { return RVXlib_recv_get_no_connections(receiver) == 1; }));
}

TEST_F(MalformedInputTest, BadSendersLoseTheirConnectionAndTheReceiverRecovers) {
    FakeSender fake;
    const RVXlib_source_t source{"FAKE (fake)", fake.address().c_str()};
    auto* receiver = makeReceiverFor(source);

    Bytes slice_table;  // one slice declared for a picture that needs two
    put32(slice_table, 8);
    put32(slice_table, 1);
    put32(slice_table, 4);
    slice_table.insert(slice_table.end(), {1, 2, 3, 4});
    Bytes jpeg_garbage;
    put32(jpeg_garbage, 8);
    put32(jpeg_garbage, 1);
    put32(jpeg_garbage, 6);
    jpeg_garbage.insert(jpeg_garbage.end(), {0xff, 0xd8, 0xff, 0x00, 0x12, 0x34});
    Bytes audio;
    for (uint32_t v : {48000u, 100u, 16u}) put32(audio, v);
    put64(audio, 0);
    put64(audio, 0);
    audio.resize(audio.size() + 100 * 16 * 4);
    Bytes cut = message(3, videoPayload(64, 16, RVXlib_FourCC_type_UYVY, 0, Bytes(64 * 16 * 2, 1)));
    cut.resize(cut.size() / 2);

    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"picture too wide", message(3, videoPayload(9000, 16, RVXlib_FourCC_type_UYVY, 0, {}))},
        {"unknown layout", message(3, videoPayload(16, 16, 0x31313131, 0, Bytes(512, 0)))},
        {"raw picture of the wrong size", message(3, videoPayload(16, 16, RVXlib_FourCC_type_UYVY, 0, Bytes(100, 0)))},
        {"slices do not cover the picture", message(3, videoPayload(16, 16, RVXlib_FourCC_type_BGRA, 2, slice_table))},
        {"JPEG slice that does not decode", message(3, videoPayload(16, 8, RVXlib_FourCC_type_UYVY, 1, jpeg_garbage))},
        {"too many audio channels", message(4, audio)},
        {"metadata without a timecode", message(5, Bytes(3, 'x'))},
        {"unknown message type", message(99, {})},
        {"message longer than any allowed", Bytes{5, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}},
        {"picture cut short", cut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        waitForLineBudget();
        const auto reaction = feedReceiver(fake, c.bytes, std::string(c.name) == "picture cut short");
        EXPECT_TRUE(reaction.closed);
        EXPECT_EQ(countLines(reaction.errors, "rvx: closing the connection to " + fake.address() + ": "), 1)
            << reaction.errors;
    }
    // After all that, a good picture from the next connection is captured.
    const int fd = fake.acceptAndWelcome();
    ASSERT_GE(fd, 0);
    Bytes picture(16 * 8 * 2);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i);
    writeAll(fd, message(3, videoPayload(16, 8, RVXlib_FourCC_type_UYVY, 0, picture)));
    RVXlib_video_frame_v2_t got{};
    ASSERT_TRUE(captureType(receiver, RVXlib_frame_type_video, &got, nullptr, nullptr));
    EXPECT_EQ(got.xres, 16);
    EXPECT_EQ(std::memcmp(got.p_data, picture.data(), picture.size()), 0);
    RVXlib_recv_free_video_v2(receiver, &got);
    close(fd);
}

}  // namespace
}  // namespace rvx::test
