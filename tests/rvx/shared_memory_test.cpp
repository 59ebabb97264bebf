// Raw pictures between a sender and a receiver on one host travel through shared memory: the
// pixels match what the connection carries, rings follow the picture size, and peers that misuse
// the rings lose only their own pictures or connection.
#include "raw_peer.h"
#include "sdk_fixture.h"
#include "signals/test_picture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace rvx::test {
namespace {

constexpr uint32_t kSharedCodec = 3;
constexpr std::size_t kCodecOffset = 28;

// Whether this process has a ring of this library mapped.
bool mapsSharedPictures() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/dev/shm/rvx-") != std::string::npos) return true;
    }
    return false;
}

// Names of rings made by this process that are still in /dev/shm.
int ringNamesLeft() {
    const std::string prefix = "rvx-" + std::to_string(getpid()) + "-";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
    }
    return count;
}

// The control page after a ring's slots: the bits of the slots given back, and the sender's
// request for a message on the connection as well.
constexpr std::size_t kPage = 4096;
constexpr std::size_t kGivenBackOffset = 0;
constexpr std::size_t kAskOffset = 64;

std::atomic_ref<uint32_t> controlWord(uint8_t* ring, uint32_t slots, std::size_t slot_bytes, std::size_t offset) {
    return std::atomic_ref(*reinterpret_cast<uint32_t*>(ring + slots * slot_bytes + offset));
}

Bytes ringOffer(uint32_t generation, uint32_t slots, uint64_t slot_bytes, const std::string& name) {
    Bytes out;
    put32(out, generation);
    put32(out, slots);
    put64(out, slot_bytes);
    out.insert(out.end(), name.begin(), name.end());
    return message(kSharedRingType, out);
}

Bytes slotReference(uint32_t generation, uint32_t slot) {
    Bytes out;
    put32(out, generation);
    put32(out, slot);
    return out;
}

Bytes ringAnswer(uint32_t generation, bool attached) {
    Bytes out;
    put32(out, generation);
    put32(out, attached ? 1 : 0);
    return message(kSharedRingAnswerType, out);
}

// A ring of the test's own making, as a sender would make it.
class TestRing {
public:
    TestRing(std::string name, std::size_t bytes) : name_(std::move(name)), bytes_(bytes) {
        const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return;
        if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
            void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (base != MAP_FAILED) base_ = static_cast<uint8_t*>(base);
        }
        fd_ = fd;
    }
    ~TestRing() {
        if (base_) munmap(base_, bytes_);
        if (fd_ >= 0) close(fd_);
        shm_unlink(name_.c_str());
    }
    bool ok() const { return base_ != nullptr; }
    uint8_t* data() const { return base_; }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    bool named() const { return std::filesystem::exists("/dev/shm" + name_); }

private:
    std::string name_;
    std::size_t bytes_;
    int fd_ = -1;
    uint8_t* base_ = nullptr;
};

std::string testRingName(const char* hex16) { return "/rvx-" + std::to_string(getpid()) + "-" + hex16; }

// Reads messages until one of `type` arrives (connection metadata and the like come between).
Message readUntil(int fd, uint32_t type) {
    for (int i = 0; i < 100; ++i) {
        auto got = readMessage(fd);
        if (got.type == type || got.type == 0) return got;
    }
    return {};
}

class SharedMemoryTest : public SdkTest {
protected:
    void TearDown() override {
        SdkTest::TearDown();
        unsetenv("RVX_SHARED_MEMORY");
    }
};

TEST_F(SharedMemoryTest, EveryLayoutArrivesAsThroughTheConnectionAndNothingIsLeftBehind) {
    struct Layout {
        uint32_t fourcc;
        int width, height;
    };
    const Layout layouts[] = {{RVXlib_FourCC_type_UYVY, 1920, 1080},
                              {RVXlib_FourCC_type_BGRA, 640, 360},
                              {RVXlib_FourCC_type_P216, 1280, 720}};
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared memory" : "connection");
        if (!shared) setenv("RVX_SHARED_MEMORY", "0", 1);
        testing::internal::CaptureStderr();
        auto* sender = makeSender(shared ? "shared" : "connection");
        auto* receiver = makeReceiver(sender);
        ASSERT_TRUE(waitForConnections(sender, 1));
        for (const auto& layout : layouts) {
            // Several pictures of each layout: the first of a new size may still use the connection.
            std::vector<std::vector<uint8_t>> pictures(4);
            for (std::size_t k = 0; k < pictures.size(); ++k) {
                tools::drawTestPicture(layout.fourcc, layout.width, layout.height, static_cast<int64_t>(k * 9),
                                       pictures[k]);
                auto frame = videoFrame(layout.width, layout.height, layout.fourcc, pictures[k].data());
                RVXlib_send_send_video_v2(sender, &frame);
            }
            sendEndMarker(sender);
            std::size_t next = 0;
            captureUntilEnd(receiver, [&](const RVXlib_video_frame_v2_t& got) {
                // A slow receiver may lose pictures, never mix them up.
                while (next < pictures.size() &&
                       std::memcmp(got.p_data, pictures[next].data(), pictures[next].size()) != 0) {
                    ++next;
                }
                EXPECT_LT(next, pictures.size()) << "a picture arrived that was not sent";
                EXPECT_EQ(got.FourCC, layout.fourcc);
                EXPECT_EQ(got.xres, layout.width);
                ++next;
            });
            EXPECT_GE(next, 1u);
        }
        EXPECT_EQ(mapsSharedPictures(), shared);
        destroyReceiver(receiver);
        destroySender(sender);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors.find("over the connection"), std::string::npos) << errors;
        EXPECT_FALSE(mapsSharedPictures());
        EXPECT_EQ(ringNamesLeft(), 0);
    }
}

TEST_F(SharedMemoryTest, LargerPicturesGetALargerRingAndSmallerOnesKeepIt) {
    auto* sender = makeSender("growing");
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitForConnections(sender, 1));
    const std::pair<int, int> sizes[] = {{64, 16}, {1920, 1080}, {3840, 2160}, {64, 16}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> picture;
        tools::drawTestPicture(RVXlib_FourCC_type_UYVY, width, height, width, picture);
        auto frame = videoFrame(width, height, RVXlib_FourCC_type_UYVY, picture.data());
        int matching = 0;
        for (int k = 0; k < 3; ++k) RVXlib_send_send_video_v2(sender, &frame);
        sendEndMarker(sender);
        captureUntilEnd(receiver, [&](const RVXlib_video_frame_v2_t& got) {
            ASSERT_EQ(got.xres, width);
            ASSERT_EQ(got.yres, height);
            if (std::memcmp(got.p_data, picture.data(), picture.size()) == 0) ++matching;
        });
        EXPECT_GE(matching, 1);
    }
    EXPECT_EQ(ringNamesLeft(), 0);
}

TEST_F(SharedMemoryTest, RingsLeftByProcessesThatEndedAreRemovedWhenTheNextRingIsMade) {
    // A process that is gone for sure: a child of this one, waited for.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    const std::string stale = "/rvx-" + std::to_string(child) + "-00000000000000cc";
    TestRing left_behind(stale, 4096);
    TestRing alive(testRingName("00000000000000dd"), 4096);
    ASSERT_TRUE(left_behind.ok());
    ASSERT_TRUE(alive.ok());

    auto* sender = makeSender("after a crash");
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitForConnections(sender, 1));
    std::vector<uint8_t> picture(64 * 16 * 2, 0x50);
    auto frame = videoFrame(64, 16, RVXlib_FourCC_type_UYVY, picture.data());
    RVXlib_send_send_video_v2(sender, &frame);
    EXPECT_TRUE(captureType(receiver, RVXlib_frame_type_video, nullptr, nullptr, nullptr));
    EXPECT_FALSE(left_behind.named());
    EXPECT_TRUE(alive.named());
}

TEST_F(SharedMemoryTest, RingsFromASenderAreCheckedBeforeUseAndMisusedOnesCloseTheConnection) {
    FakeSender fake;
    const RVXlib_source_t source{"FAKE (fake)", fake.address().c_str()};
    auto* receiver = makeReceiverFor(source);
    std::string hello;
    int fd = fake.acceptAndWelcome(&hello);
    ASSERT_GE(fd, 0);
    EXPECT_NE(hello.find("codecs=raw,jpeg422,zstd,shared\n"), std::string::npos) << hello;

    // A ring as the documentation describes it: attached, its name removed, pictures taken from
    // the named slot and the slot given back: marked in the control page, and told on the
    // connection only while the sender asks for that.
    TestRing ring(testRingName("0123456789abcdef"), 2 * 4096 + kPage);
    ASSERT_TRUE(ring.ok());
    Bytes picture(64 * 16 * 2);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7);
    std::memcpy(ring.data() + 4096, picture.data(), picture.size());
    writeAll(fd, ringOffer(5, 2, 4096, ring.name()));
    auto answer = readUntil(fd, kSharedRingAnswerType);
    ASSERT_EQ(answer.type, kSharedRingAnswerType);
    EXPECT_EQ(get32(answer.payload, 0), 5u);
    EXPECT_EQ(get32(answer.payload, 4), 1u);
    EXPECT_FALSE(ring.named());
    auto given_back = controlWord(ring.data(), 2, 4096, kGivenBackOffset);
    auto ask = controlWord(ring.data(), 2, 4096, kAskOffset);
    ask.store(1);
    writeAll(fd, message(kVideoType, videoPayload(64, 16, RVXlib_FourCC_type_UYVY, kSharedCodec, slotReference(5, 1))));
    RVXlib_video_frame_v2_t got{};
    ASSERT_TRUE(captureType(receiver, RVXlib_frame_type_video, &got, nullptr, nullptr));
    EXPECT_EQ(std::memcmp(got.p_data, picture.data(), picture.size()), 0);
    EXPECT_EQ(given_back.load(), 0u) << "not given back while the application holds it";
    RVXlib_recv_free_video_v2(receiver, &got);
    EXPECT_EQ(given_back.exchange(0), 1u << 1);
    const auto freed = readUntil(fd, kSharedSlotFreeType);
    ASSERT_EQ(freed.type, kSharedSlotFreeType);
    EXPECT_EQ(get32(freed.payload, 0), 5u);
    EXPECT_EQ(get32(freed.payload, 4), 1u);
    // Not asked: the mark alone.
    ask.store(0);
    writeAll(fd, message(kVideoType, videoPayload(64, 16, RVXlib_FourCC_type_UYVY, kSharedCodec, slotReference(5, 0))));
    ASSERT_TRUE(captureType(receiver, RVXlib_frame_type_video, &got, nullptr, nullptr));
    RVXlib_recv_free_video_v2(receiver, &got);
    EXPECT_EQ(given_back.load(), 1u << 0);
    for (auto next = readMessage(fd, 300); next.type != 0; next = readMessage(fd, 300))
        EXPECT_NE(next.type, kSharedSlotFreeType) << "a message the sender did not ask for";

    // Rings that must not be mapped are refused with one line, and the connection stays.
    TestRing foreign(testRingName("fedcba9876543210"), 4096);
    ASSERT_TRUE(foreign.ok());
    ASSERT_EQ(fchown(foreign.fd(), 65534, 65534), 0);
    TestRing small(testRingName("00000000000000aa"), 4096);
    ASSERT_TRUE(small.ok());
    const struct {
        const char* name;
        Bytes offer;
        const char* reason;
    } refused[] = {
        {"a ring that is not there", ringOffer(6, 1, 4096, testRingName("ffffffffffffffff")), "cannot open"},
        {"a name outside the rings", ringOffer(7, 1, 4096, "/../../etc/passwd"), "bad shared memory name"},
        {"memory of another user", ringOffer(8, 1, 4096, foreign.name()), "another user"},
        {"memory smaller than announced", ringOffer(9, 1, 4096, small.name()), "smaller than announced"},
        {"slots not whole pages", ringOffer(10, 1, 1000, small.name()), "bad ring size"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        waitForLineBudget();
        testing::internal::CaptureStderr();
        writeAll(fd, c.offer);
        answer = readUntil(fd, kSharedRingAnswerType);
        const std::string errors = testing::internal::GetCapturedStderr();
        ASSERT_EQ(answer.type, kSharedRingAnswerType);
        EXPECT_EQ(get32(answer.payload, 4), 0u);
        EXPECT_EQ(countLines(errors, "rvx: pictures from " + fake.address() + " come over the connection: "), 1)
            << errors;
        EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
    }
    // Pictures as packets still arrive; a shared picture with no ring attached ends the connection.
    writeAll(fd, message(kVideoType, videoPayload(64, 16, RVXlib_FourCC_type_UYVY, 0, picture)));
    EXPECT_TRUE(captureType(receiver, RVXlib_frame_type_video, nullptr, nullptr, nullptr));
    testing::internal::CaptureStderr();
    waitForLineBudget();
    writeAll(fd, message(kVideoType, videoPayload(64, 16, RVXlib_FourCC_type_UYVY, kSharedCodec, slotReference(10, 0))));
    EXPECT_TRUE(peerCloses(fd));
    close(fd);

    // So does a slot beyond the ring, or a picture larger than its slots.
    for (const auto& reference : {slotReference(11, 2), slotReference(11, 0)}) {
        fd = fake.acceptAndWelcome();
        ASSERT_GE(fd, 0);
        TestRing again(testRingName("0000000000000bbb"), 2 * 4096 + kPage);
        ASSERT_TRUE(again.ok());
        writeAll(fd, ringOffer(11, 2, 4096, again.name()));
        ASSERT_EQ(get32(readUntil(fd, kSharedRingAnswerType).payload, 4), 1u);
        const bool too_large = get32(reference, 4) == 0;
        const int height = too_large ? 64 : 16;
        waitForLineBudget();
        writeAll(fd, message(kVideoType, videoPayload(64, height, RVXlib_FourCC_type_UYVY, kSharedCodec, reference)));
        EXPECT_TRUE(peerCloses(fd));
        close(fd);
    }
    // A slot named again while the application still holds the frame in it ends the connection;
    // the frame stays readable until it is freed.
    fd = fake.acceptAndWelcome();
    ASSERT_GE(fd, 0);
    TestRing reused(testRingName("0000000000000ccc"), 2 * 4096 + kPage);
    ASSERT_TRUE(reused.ok());
    std::memcpy(reused.data(), picture.data(), picture.size());
    writeAll(fd, ringOffer(12, 2, 4096, reused.name()));
    ASSERT_EQ(get32(readUntil(fd, kSharedRingAnswerType).payload, 4), 1u);
    writeAll(fd, message(kVideoType, videoPayload(64, 16, RVXlib_FourCC_type_UYVY, kSharedCodec, slotReference(12, 0))));
    RVXlib_video_frame_v2_t held{};
    ASSERT_TRUE(captureType(receiver, RVXlib_frame_type_video, &held, nullptr, nullptr));
    waitForLineBudget();
    writeAll(fd, message(kVideoType, videoPayload(64, 16, RVXlib_FourCC_type_UYVY, kSharedCodec, slotReference(12, 0))));
    EXPECT_TRUE(peerCloses(fd));
    close(fd);
    EXPECT_EQ(std::memcmp(held.p_data, picture.data(), picture.size()), 0);
    RVXlib_recv_free_video_v2(receiver, &held);

    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(errors, ": shared picture outside the attached ring"), 3) << errors;
    EXPECT_EQ(countLines(errors, ": shared picture in a slot that was not given back"), 1) << errors;
}

// A receiver of our own making on this host that asks for shared memory.
class SharedMemoryReceiver {
public:
    explicit SharedMemoryReceiver(uint16_t port) : fd_(connectTo(port)) {
        writeAll(fd_, message(1, text("RVX/1\nreceiver=fake\nbandwidth=100\ncodecs=raw,shared\n")));
    }
    ~SharedMemoryReceiver() { close(fd_); }
    int fd() const { return fd_; }

    // Video messages within `ms`, and how many of them named a slot.
    std::pair<int, int> countVideo(int ms) {
        int videos = 0, shared = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            const auto got = readMessage(fd_, 50);
            if (got.type != kVideoType) continue;
            ++videos;
            if (get32(got.payload, kCodecOffset) == kSharedCodec) ++shared;
        }
        return {videos, shared};
    }

private:
    int fd_;
};

TEST_F(SharedMemoryTest, AReceiverThatRefusesTheRingGetsPacketsAndOneThatHoldsItsSlotsOnlyLosesPictures) {
    auto* sender = makeSender("ring keeper", true);
    const uint16_t port = portOf(RVXlib_send_get_source_name(sender)->p_url_address);
    std::atomic<bool> sending{true};
    std::thread pictures([&] {
        std::vector<uint8_t> picture(320 * 180 * 2, 0x30);
        auto frame = videoFrame(320, 180, RVXlib_FourCC_type_UYVY, picture.data());
        frame.frame_rate_N = 50;
        while (sending) RVXlib_send_send_video_v2(sender, &frame);
    });

    {
        SharedMemoryReceiver refusing(port);
        const auto offer = readUntil(refusing.fd(), kSharedRingType);
        ASSERT_EQ(offer.type, kSharedRingType);
        writeAll(refusing.fd(), ringAnswer(get32(offer.payload, 0), false));
        refusing.countVideo(200);  // pictures sent before the answer arrived
        const auto [videos, shared] = refusing.countVideo(1000);
        EXPECT_GE(videos, 10);
        EXPECT_EQ(shared, 0);
    }
    {
        // Attached, but no slot is ever given back: the six slots go out, then nothing more,
        // while a real receiver beside it gets every picture.
        SharedMemoryReceiver holding(port);
        const auto offer = readUntil(holding.fd(), kSharedRingType);
        ASSERT_EQ(offer.type, kSharedRingType);
        const uint32_t generation = get32(offer.payload, 0);
        const uint32_t slots = get32(offer.payload, 4);
        const std::size_t slot_bytes = get64(offer.payload, 8);
        const std::string name(offer.payload.begin() + 16, offer.payload.end());
        const int ring_fd = shm_open(name.c_str(), O_RDWR, 0);
        ASSERT_GE(ring_fd, 0) << name;
        const std::size_t ring_bytes = slots * slot_bytes + kPage;
        void* mapped = mmap(nullptr, ring_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, ring_fd, 0);
        close(ring_fd);
        ASSERT_NE(mapped, MAP_FAILED);
        auto* ring = static_cast<uint8_t*>(mapped);
        writeAll(holding.fd(), ringAnswer(generation, true));
        auto* receiver = makeReceiver(sender);
        int captured = 0;
        std::thread capturing([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (std::chrono::steady_clock::now() < until) {
                if (captureType(receiver, RVXlib_frame_type_video, nullptr, nullptr, nullptr, 100)) ++captured;
            }
        });
        const int shared = holding.countVideo(2000).second;
        capturing.join();
        EXPECT_EQ(shared, 6);
        EXPECT_GE(captured, 30);
        // Messages alone free nothing, of this ring or another: only a mark in the ring does, and a
        // slot marked lets one picture through.
        writeAll(holding.fd(), message(kSharedSlotFreeType, slotReference(generation + 1, 0)));
        writeAll(holding.fd(), message(kSharedSlotFreeType, slotReference(generation, 7)));
        writeAll(holding.fd(), message(kSharedSlotFreeType, slotReference(generation, 3)));
        EXPECT_EQ(holding.countVideo(500).second, 0);
        controlWord(ring, slots, slot_bytes, kGivenBackOffset).fetch_or(1u << 2);
        EXPECT_EQ(holding.countVideo(500).second, 1);
        // Marks beyond the ring's slots free nothing either.
        controlWord(ring, slots, slot_bytes, kGivenBackOffset).fetch_or(~0u << slots);
        EXPECT_EQ(holding.countVideo(500).second, 0);
        munmap(mapped, ring_bytes);
    }
    sending = false;
    pictures.join();
}

}  // namespace
}  // namespace rvx::test
