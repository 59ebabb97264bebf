// Peers of our own making that speak the wire protocol byte by byte, for tests that need a
// sender or receiver to say exactly what a test wants, wrong or right.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace rvx::test {

using Bytes = std::vector<uint8_t>;

// Message types of the wire protocol.
constexpr uint32_t kHelloType = 1;
constexpr uint32_t kWelcomeType = 2;
constexpr uint32_t kVideoType = 3;
constexpr uint32_t kMetadataType = 5;
constexpr uint32_t kConnectionMetadataType = 6;
constexpr uint32_t kSharedRingType = 7;
constexpr uint32_t kSharedRingAnswerType = 8;
constexpr uint32_t kSharedSlotFreeType = 9;

inline void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put64(Bytes& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline Bytes message(uint32_t type, const Bytes& payload) {
    Bytes out;
    put32(out, type);
    put32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes videoPayload(uint32_t width, uint32_t height, uint32_t fourcc, uint32_t codec, const Bytes& picture) {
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

inline int connectTo(uint16_t port) {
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

inline void writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Reads until the peer closes; false when it is still open after the time-out.
inline bool peerCloses(int fd, int timeout_ms = 20000) {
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

inline int countLines(const std::string& text, const std::string& containing) {
    int count = 0;
    for (std::size_t pos = text.find(containing); pos != std::string::npos; pos = text.find(containing, pos + 1)) {
        ++count;
    }
    return count;
}

// Lines about bad peers go out at most once a second of each kind, the rest only counted. A case
// that counts its own line first waits out the second of the line before it.
inline void waitForLineBudget() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

inline uint16_t portOf(const std::string& address) {
    return static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

struct Message {
    uint32_t type = 0;
    Bytes payload;
};

// The next whole message from the peer; type 0 when none came within the time-out.
inline Message readMessage(int fd, int timeout_ms = 20000) {
    Message got;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return got;
    uint8_t head[8];
    if (recv(fd, head, 8, MSG_WAITALL) != 8) return got;
    const uint32_t length = head[4] | head[5] << 8 | head[6] << 16 | static_cast<uint32_t>(head[7]) << 24;
    got.payload.resize(length);
    if (length && recv(fd, got.payload.data(), length, MSG_WAITALL) != static_cast<ssize_t>(length)) return got;
    got.type = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
    return got;
}

inline uint32_t get32(const Bytes& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

inline uint64_t get64(const Bytes& bytes, std::size_t at) {
    return get32(bytes, at) | static_cast<uint64_t>(get32(bytes, at + 4)) << 32;
}

inline const Bytes kHello = message(1, text("RVX/1\nreceiver=test\nbandwidth=100\n"));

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

    // Accepts the receiver's next connection and answers its hello, which goes to `hello` when
    // given; -1 on time-out.
    int acceptAndWelcome(std::string* hello_text = nullptr) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1) return -1;
        const int fd = accept(fd_, nullptr, nullptr);
        uint8_t head[8];
        if (recv(fd, head, 8, MSG_WAITALL) != 8) return fd;
        const uint32_t length = head[4] | head[5] << 8 | head[6] << 16 | static_cast<uint32_t>(head[7]) << 24;
        Bytes hello(length);
        recv(fd, hello.data(), length, MSG_WAITALL);
        if (hello_text) hello_text->assign(hello.begin(), hello.end());
        writeAll(fd, message(2, text("RVX/1\nsource=FAKE (fake)\n")));
        return fd;
    }

private:
    int fd_ = -1;
    std::string address_;
};

// What a receiver did with bytes on the fake sender's next connection: whether it closed the
// connection (false also when it never connected), and what it printed meanwhile.
struct ReceiverReaction {
    bool closed = false;
    std::string errors;
};

inline ReceiverReaction feedReceiver(FakeSender& fake, const Bytes& bytes, bool end_after = false) {
    ReceiverReaction reaction;
    const int fd = fake.acceptAndWelcome();
    if (fd < 0) return reaction;
    testing::internal::CaptureStderr();
    writeAll(fd, bytes);
    if (end_after) shutdown(fd, SHUT_WR);
    reaction.closed = peerCloses(fd);
    reaction.errors = testing::internal::GetCapturedStderr();
    close(fd);
    return reaction;
}

}  // namespace rvx::test
