// Untrusted peers: malformed, oversized and truncated messages close that one connection with one
// line on standard error; the sender and the receiver go on working.
#include "sdk_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace rvx::test {
namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(Bytes& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes message(uint32_t type, const Bytes& payload) {
    Bytes out;
    put32(out, type);
    put32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes videoPayload(uint32_t width, uint32_t height, uint32_t fourcc, uint32_t codec, const Bytes& picture) {
    Bytes out;
    for (uint32_t v : {width, height, fourcc, 30u, 1u}) put32(out, v);
    const float aspect = 1.5f;
    uint32_t bits;
    std::memcpy(&bits, &aspect, 4);
    put32(out, bits);
    put32(out, 1);  // progressive
    put32(out, codec);
    put64(out, 5);  // timecode
    put64(out, 6);  // timestamp
    for (int i = 0; i < 3; ++i) put32(out, 0);
    put32(out, 0);  // no metadata
    out.insert(out.end(), picture.begin(), picture.end());
    return out;
}

int connectTo(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Reads until the peer closes; false when it is still open after the time-out.
bool peerCloses(int fd, int timeout_ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
    }
    return false;
}

int countLines(const std::string& text, const std::string& containing) {
    int count = 0;
    for (std::size_t pos = text.find(containing); pos != std::string::npos; pos = text.find(containing, pos + 1)) {
        ++count;
    }
    return count;
}

uint16_t portOf(const std::string& address) {
    return static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

const Bytes kHello = message(1, text("RVX/1\nreceiver=test\nbandwidth=100\n"));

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

TEST_F(MalformedInputTest, ConnectionsBeyondTheLimitAreRefusedAndSilentOnesTimeOut) {
    auto* sender = makeSender("crowded");
    const uint16_t port = portOf(RVXlib_send_get_source_name(sender)->p_url_address);
    // Peers that connect and say nothing: the first 64 are held until their handshake times out,
    // the rest are refused at once.
    testing::internal::CaptureStderr();
    std::vector<int> silent;
    for (int i = 0; i < 70; ++i) silent.push_back(connectTo(port));
    // Refusals come at once, the handshake time-out only after seconds: within those, exactly
    // the connections beyond the limit have been closed.
    int refused = 0;
    waitFor([&] {
        refused = 0;
        for (int fd : silent) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) ++refused;
        }
        return refused >= 6;
    }, 3000);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused, 6);
    EXPECT_EQ(countLines(errors, "rvx: refusing a connection from 127.0.0.1: "), 6) << errors;
    for (int fd : silent) EXPECT_TRUE(peerCloses(fd));
    for (int fd : silent) close(fd);
    auto* receiver = makeReceiver(sender);
    EXPECT_TRUE(waitFor([&] { return RVXlib_recv_get_no_connections(receiver) == 1; }));
}

// A sender of our own making that answers the handshake and then says what a test wants.
class FakeSender {
public:
    FakeSender() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        listen(fd_, 4);
        socklen_t length = sizeof at;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length);
        address_ = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));
    }
    ~FakeSender() { close(fd_); }
    const std::string& address() const { return address_; }

    // Accepts the receiver's next connection and answers its hello; -1 on time-out.
    int acceptAndWelcome() {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1) return -1;
        const int fd = accept(fd_, nullptr, nullptr);
        uint8_t head[8];
        if (recv(fd, head, 8, MSG_WAITALL) != 8) return fd;
        const uint32_t length = head[4] | head[5] << 8 | head[6] << 16 | static_cast<uint32_t>(head[7]) << 24;
        Bytes hello(length);
        recv(fd, hello.data(), length, MSG_WAITALL);
        writeAll(fd, message(2, text("RVX/1\nsource=FAKE (fake)\n")));
        return fd;
    }

private:
    int fd_ = -1;
    std::string address_;
};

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
        const int fd = fake.acceptAndWelcome();
        ASSERT_GE(fd, 0);
        testing::internal::CaptureStderr();
        writeAll(fd, c.bytes);
        if (std::string(c.name) == "picture cut short") shutdown(fd, SHUT_WR);
        const bool closed = peerCloses(fd);
        const std::string errors = testing::internal::GetCapturedStderr();
        close(fd);
        EXPECT_TRUE(closed);
        EXPECT_EQ(countLines(errors, "rvx: closing the connection to " + fake.address() + ": "), 1) << errors;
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
