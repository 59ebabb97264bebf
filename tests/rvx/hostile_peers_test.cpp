// Hostile and slow peers: while they attack a sender (or a sender attacks a receiver), each costs
// bounded time and memory, is cut off for what it did, and real receivers are still served.
#include "raw_peer.h"
#include "sdk_fixture.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

namespace rvx::test {
namespace {

// Pictures large enough that a receiver that stops reading fills its socket within a few.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
// Growth of the process's resident memory that an attack may cost at most.
constexpr long kMemoryBoundKiB = 48 << 10;

Bytes header(uint32_t type, uint32_t length) {
    Bytes out;
    put32(out, type);
    put32(out, length);
    return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Connections of an attacker: each gets `opening` at once, then `trickle` a byte at a time, one
// byte every 200 ms (for at most a minute).
class Attacker {
public:
    Attacker(uint16_t port, int connections, const Bytes& opening, Bytes trickle) : trickle_(std::move(trickle)) {
        for (int i = 0; i < connections; ++i) {
            const int fd = connectTo(port);
            if (fd < 0) continue;
            writeAll(fd, opening);
            fds_.push_back(fd);
        }
        if (!trickle_.empty()) thread_ = std::thread([this] { trickleLoop(); });
    }
    ~Attacker() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : fds_) close(fd);
    }
    const std::vector<int>& fds() const { return fds_; }

private:
    void trickleLoop() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (std::size_t next = 0; next < trickle_.size() && !stop_ && std::chrono::steady_clock::now() < until;
             ++next) {
            for (int fd : fds_) send(fd, &trickle_[next], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    Bytes trickle_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class HostilePeersTest : public SdkTest {
protected:
    void TearDown() override {
        stopPumping();
        SdkTest::TearDown();
    }

    // Sends pictures all the time from another thread, as a live source does.
    void startPumping(RVXlib_send_instance_t sender) {
        pump_ = std::thread([this, sender] {
            std::vector<uint8_t> picture(kWidth * kHeight * 2, 0x60);
            auto frame = videoFrame(kWidth, kHeight, RVXlib_FourCC_type_UYVY, picture.data());
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!stop_pump_ && std::chrono::steady_clock::now() < until) {
                RVXlib_send_send_video_v2(sender, &frame);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    void stopPumping() {
        stop_pump_ = true;
        if (pump_.joinable()) pump_.join();
    }

    // A real receiver connects and captures a picture within a generous bound.
    bool realReceiverIsServed(RVXlib_send_instance_t sender) {
        auto* receiver = makeReceiver(sender);
        const bool served = captureType(receiver, RVXlib_frame_type_video, nullptr, nullptr, nullptr, 20000);
        destroyReceiver(receiver);
        return served;
    }

    std::thread pump_;
    std::atomic<bool> stop_pump_{false};
};

struct SenderAttack {
    const char* name;
    int connections;
    Bytes opening;
    Bytes trickle;
    const char* line;    // what the sender says about them
    bool reads_replies;  // false: a receiver that never reads, whose connection only the sender sees end
};

void PrintTo(const SenderAttack& attack, std::ostream* out) { *out << attack.name; }

class SenderAttackTest : public HostilePeersTest, public testing::WithParamInterface<SenderAttack> {};

TEST_P(SenderAttackTest, RealReceiversAreServedWhileItRunsAndItIsCutOff) {
    const auto& attack = GetParam();
    auto* sender = makeSender("attacked");
    const uint16_t port = portOf(RVXlib_send_get_source_name(sender)->p_url_address);
    startPumping(sender);
    ASSERT_TRUE(realReceiverIsServed(sender));
    const long resident_before = residentKiB();

    testing::internal::CaptureStderr();
    Attacker attacker(port, attack.connections, attack.opening, attack.trickle);
    ASSERT_EQ(attacker.fds().size(), static_cast<std::size_t>(attack.connections));
    if (!attack.reads_replies) {
        EXPECT_TRUE(waitFor([&] { return RVXlib_send_get_no_connections(sender, 0) == 1; }));
    }
    const bool served = realReceiverIsServed(sender);
    const long resident_during = residentKiB();
    bool cut_off = true;
    if (attack.reads_replies) {
        for (int fd : attacker.fds()) cut_off = peerCloses(fd, 30000) && cut_off;
    } else {
        // Reading would make it a reader: the sender's own count shows the connection go.
        cut_off = waitFor([&] { return RVXlib_send_get_no_connections(sender, 0) == 0; }, 30000);
    }
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(served);
    EXPECT_TRUE(cut_off);
    EXPECT_LT(resident_during - resident_before, kMemoryBoundKiB);
    EXPECT_NE(errors.find(attack.line), std::string::npos) << errors;
    // However many connections misbehaved, a kind of line goes out once a second at most.
    EXPECT_LE(countLines(errors, "rvx: closing the connection from "), 30) << errors;
    EXPECT_TRUE(realReceiverIsServed(sender));
}

const Bytes kFullHello = message(kHelloType, text("RVX/1\nreceiver=attacker\nbandwidth=100\n"));

INSTANTIATE_TEST_SUITE_P(
    Attacks, SenderAttackTest,
    testing::Values(
        SenderAttack{"SlowHead", 70, {}, kFullHello, "no hello: message not complete within its deadline", true},
        SenderAttack{"SlowBody", 60, join({kFullHello, header(kMetadataType, 200)}), Bytes(200, 'x'),
                     "message not complete within its deadline", true},
        SenderAttack{"ManyIdleConnections", 70, {}, {}, "to make room for a new one", true},
        SenderAttack{"HelloNeverCompletes", 70, join({header(kHelloType, 1000), Bytes(500, 'a')}), {},
                     "no hello: message not complete within its deadline", true},
        SenderAttack{"OversizedWithoutHello", 70, header(kHelloType, 0x7fffffff), {}, "message of type 1 too long",
                     true},
        SenderAttack{"OversizedAfterHello", 70, join({kFullHello, header(kMetadataType, 0xffffffff)}), {},
                     "message of type 5 too long", true},
        // Lengths inside the limit that are never sent cost nothing until their bytes come.
        SenderAttack{"LargeDeclaredLengthsAfterHello", 60,
                     join({kFullHello, header(kConnectionMetadataType, 1 << 20), Bytes(1000, 'x')}), {},
                     "message not complete within its deadline", true},
        // Decided from the header: the payload that would follow is never waited for.
        SenderAttack{"WrongTypeBeforeHello", 70, header(kMetadataType, 100), {}, "unexpected message type 5", true},
        SenderAttack{"WrongTypeAfterHello", 70, join({kFullHello, header(kVideoType, 1 << 20)}), {},
                     "unexpected message type 3", true},
        SenderAttack{"ReceiverThatNeverReads", 1, kFullHello, {}, "the receiver stopped taking its stream", false}),
    [](const testing::TestParamInfo<SenderAttack>& info) { return std::string(info.param.name); });

TEST_F(HostilePeersTest, WithEveryPlaceTakenByReceiversANewConnectionIsRefusedUntilOneLeaves) {
    auto* sender = makeSender("full");
    const uint16_t port = portOf(RVXlib_send_get_source_name(sender)->p_url_address);
    std::vector<int> receivers;
    for (int i = 0; i < 64; ++i) {
        receivers.push_back(connectTo(port));
        writeAll(receivers.back(), kFullHello);
        ASSERT_EQ(readMessage(receivers.back()).type, kWelcomeType) << "receiver " << i;
    }
    testing::internal::CaptureStderr();
    const int refused = connectTo(port);
    const bool closed = peerCloses(refused);
    const std::string errors = testing::internal::GetCapturedStderr();
    close(refused);
    EXPECT_TRUE(closed);
    EXPECT_EQ(countLines(errors, "rvx: refusing a connection from 127.0.0.1: 64 receivers are connected already"),
              1)
        << errors;
    // A receiver that said hello is never displaced; once one leaves, the next one gets in.
    for (int fd : receivers) {
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 0) == 1 && recv(fd, nullptr, 0, MSG_DONTWAIT) > 0) {
        }
    }
    EXPECT_EQ(RVXlib_send_get_no_connections(sender, 0), 64);
    close(receivers.back());
    receivers.pop_back();
    EXPECT_TRUE(waitFor([&] { return RVXlib_send_get_no_connections(sender, 0) == 63; }));
    auto* receiver = makeReceiver(sender);
    EXPECT_TRUE(waitFor([&] { return RVXlib_send_get_no_connections(sender, 0) == 64; }));
    EXPECT_TRUE(waitFor([&] { return RVXlib_recv_get_no_connections(receiver) == 1; }));
    for (int fd : receivers) close(fd);
}

TEST_F(HostilePeersTest, UpstreamMetadataWaitingForTheApplicationIsBoundedInBytes) {
    auto* sender = makeSender("upstream");
    const uint16_t port = portOf(RVXlib_send_get_source_name(sender)->p_url_address);
    const int fd = connectTo(port);
    writeAll(fd, kFullHello);
    ASSERT_EQ(readMessage(fd).type, kWelcomeType);
    const long resident_before = residentKiB();

    // 64 MiB of metadata that the application does not capture, numbered so that what is left
    // can be told apart.
    constexpr int kMessages = 64;
    constexpr std::size_t kTextBytes = (1 << 20) - 64;
    testing::internal::CaptureStderr();
    for (int i = 0; i < kMessages; ++i) {
        std::string body = "<big n=\"" + std::to_string(i) + "\">";
        body.resize(kTextBytes, 'x');
        Bytes payload;
        put64(payload, 0);
        const Bytes bytes = text(body);
        payload.insert(payload.end(), bytes.begin(), bytes.end());
        writeAll(fd, message(kMetadataType, payload));
    }
    // The tally comes after them on the same connection: once it counts, all of them are in.
    Bytes tally;
    put64(tally, 0);
    const Bytes tally_text = text(R"(<rvx_tally on_program="true" on_preview="false"/>)");
    tally.insert(tally.end(), tally_text.begin(), tally_text.end());
    writeAll(fd, message(kMetadataType, tally));
    RVXlib_tally_t state{};
    ASSERT_TRUE(waitFor([&] {
        RVXlib_send_get_tally(sender, &state, 0);
        return state.on_program;
    }, 30000));
    const long resident_after = residentKiB();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_GE(countLines(errors, "rvx: dropped upstream metadata"), 1) << errors;
    EXPECT_LE(countLines(errors, "rvx: dropped upstream metadata"), 3) << errors;
    EXPECT_LT(resident_after - resident_before, 32L << 10);
    // What is left is the newest, a few MiB of it, in order.
    std::vector<int> kept;
    std::size_t kept_bytes = 0;
    RVXlib_metadata_frame_t metadata{};
    while (RVXlib_send_capture(sender, &metadata, 0) == RVXlib_frame_type_metadata) {
        kept.push_back(std::stoi(std::string(metadata.p_data + 8, 4)));
        kept_bytes += std::strlen(metadata.p_data);
        RVXlib_send_free_metadata(sender, &metadata);
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), static_cast<std::size_t>(kMessages));
    EXPECT_LE(kept_bytes, std::size_t{4} << 20);
    EXPECT_EQ(kept.back(), kMessages - 1);
    for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i], kept[i - 1] + 1);
    close(fd);
}

// A sender's values that an application would use as they come: each closes the connection
// as malformed, and the receiver takes the next connection's pictures as before.
TEST_F(HostilePeersTest, VideoValuesAnApplicationWouldTrustAreCheckedByTheReceiver) {
    // Without shared memory offered, a ring offer is a message the receiver never asked for.
    setenv("RVX_SHARED_MEMORY", "0", 1);
    FakeSender fake;
    const RVXlib_source_t source{"FAKE (fake)", fake.address().c_str()};
    auto* receiver = makeReceiverFor(source);
    const Bytes picture(16 * 8 * 2, 0x20);
    auto with = [&](std::size_t offset, uint32_t value) {
        Bytes payload = videoPayload(16, 8, RVXlib_FourCC_type_UYVY, 0, picture);
        for (int i = 0; i < 4; ++i) payload[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        return message(kVideoType, payload);
    };
    auto bits = [](float value) {
        uint32_t out;
        std::memcpy(&out, &value, 4);
        return out;
    };
    Bytes big_slices = videoPayload(16, 8, RVXlib_FourCC_type_UYVY, 1, {});
    put32(big_slices, 8);
    put32(big_slices, 1);
    put32(big_slices, 2'000'000);
    big_slices.resize(big_slices.size() + 2'000'000, 0xff);
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"frame rate with a zero denominator", with(16, 0), "bad frame rate 30/0"},
        {"frame rate denominator beyond any rate", with(16, 0x80000000u), "bad frame rate"},
        {"frame rate numerator beyond any rate", with(12, 2'000'000), "bad frame rate"},
        {"zero aspect ratio", with(20, bits(0.0f)), "bad picture aspect ratio"},
        {"negative aspect ratio", with(20, bits(-1.0f)), "bad picture aspect ratio"},
        {"aspect ratio not a number", with(20, bits(std::nanf(""))), "bad picture aspect ratio"},
        {"negative width", with(0, 0xfffffff0u), "bad picture size"},
        {"compressed picture far larger than its picture", message(kVideoType, big_slices),
         "compressed picture larger than its picture could be"},
        {"shared ring nobody asked for", message(kSharedRingType, Bytes(20, 0)), "unexpected message type 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        waitForLineBudget();
        const auto reaction = feedReceiver(fake, c.bytes);
        EXPECT_TRUE(reaction.closed);
        EXPECT_EQ(countLines(reaction.errors, "rvx: closing the connection to " + fake.address() + ": " + c.reason), 1)
            << reaction.errors;
    }
    const int fd = fake.acceptAndWelcome();
    ASSERT_GE(fd, 0);
    writeAll(fd, message(kVideoType, videoPayload(16, 8, RVXlib_FourCC_type_UYVY, 0, picture)));
    RVXlib_video_frame_v2_t got{};
    ASSERT_TRUE(captureType(receiver, RVXlib_frame_type_video, &got, nullptr, nullptr));
    EXPECT_EQ(got.frame_rate_D, 1);
    EXPECT_FLOAT_EQ(got.picture_aspect_ratio, 1.5f);
    RVXlib_recv_free_video_v2(receiver, &got);
    close(fd);
    unsetenv("RVX_SHARED_MEMORY");
}

// A sender that trickles a picture, or stalls inside it, holds the receiver for the message's
// deadline only; a sender that is quiet between messages is left alone.
TEST_F(HostilePeersTest, ASlowSenderIsCutOffInsideAMessageButAQuietOneIsLeftAlone) {
    FakeSender fake;
    const RVXlib_source_t source{"FAKE (fake)", fake.address().c_str()};
    auto* receiver = makeReceiverFor(source);
    int fd = fake.acceptAndWelcome();
    ASSERT_GE(fd, 0);
    // Quiet for longer than any message's deadline, then metadata: still the same connection.
    std::this_thread::sleep_for(std::chrono::seconds(7));
    Bytes metadata;
    put64(metadata, 0);
    const Bytes quiet = text("<quiet/>");
    metadata.insert(metadata.end(), quiet.begin(), quiet.end());
    writeAll(fd, message(kMetadataType, metadata));
    RVXlib_metadata_frame_t got{};
    ASSERT_TRUE(captureType(receiver, RVXlib_frame_type_metadata, nullptr, nullptr, &got));
    EXPECT_STREQ(got.p_data, "<quiet/>");
    RVXlib_recv_free_metadata(receiver, &got);

    // The largest picture there is, of which 3 MiB arrive and then nothing: the deadline counts
    // what arrived, not what was declared, and the picture's memory is only what arrived.
    const long resident_before = residentKiB();
    testing::internal::CaptureStderr();
    const std::size_t picture_bytes = std::size_t{8192} * 4320 * 4;
    Bytes stalled = videoPayload(8192, 4320, RVXlib_FourCC_type_BGRA, 0, Bytes(3 << 20, 7));
    const Bytes head = header(kVideoType, static_cast<uint32_t>(stalled.size() - (3 << 20) + picture_bytes));
    stalled.insert(stalled.begin(), head.begin(), head.end());
    writeAll(fd, stalled);
    // Within far less than the minutes a deadline from the declared 135 MiB would allow.
    const bool closed = peerCloses(fd, 40000);
    const long resident_after = residentKiB();
    const std::string errors = testing::internal::GetCapturedStderr();
    close(fd);
    EXPECT_TRUE(closed);
    EXPECT_EQ(countLines(errors, "message not complete within its deadline"), 1) << errors;
    EXPECT_LT(resident_after - resident_before, kMemoryBoundKiB);
    fd = fake.acceptAndWelcome();
    ASSERT_GE(fd, 0);
    writeAll(fd, message(kVideoType, videoPayload(16, 8, RVXlib_FourCC_type_UYVY, 0, Bytes(16 * 8 * 2, 3))));
    EXPECT_TRUE(captureType(receiver, RVXlib_frame_type_video, nullptr, nullptr, nullptr));
    close(fd);
}

}  // namespace
}  // namespace rvx::test
