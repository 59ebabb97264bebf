// Raw pictures from a sender on this host are captured where they lie, in a slot of the shared
// ring: the slot stays the application's until it frees the frame, then goes back to the sender.
// A receiver that holds frames loses only its own later frames, never stalls the sender or the
// other receivers, and a frame held past its connection stays readable.
#include "sdk_fixture.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace rvx::test {
namespace {

constexpr int kWidth = 320, kHeight = 180;
constexpr std::size_t kPictureBytes = kWidth * kHeight * 2;
// The slots of a sender's ring.
constexpr int kRingSlots = 6;

// Whether `data` lies in a mapping of one of this library's shared rings.
bool liesInSharedRing(const void* data) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    while (std::getline(maps, line)) {
        if (line.find("/dev/shm/rvx-") == std::string::npos) continue;
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        range >> std::hex >> from >> dash >> to;
        if (address >= from && address < to) return true;
    }
    return false;
}

// Sends numbered pictures (every byte the number) until stopped, counting them.
class PictureSource {
public:
    // `frame` describes the pictures; their bytes are the source's own.
    PictureSource(RVXlib_send_instance_t sender, RVXlib_video_frame_v2_t frame) : sender_(sender) {
        thread_ = std::thread([this, frame]() mutable {
            std::vector<uint8_t> picture(kPictureBytes);
            frame.p_data = picture.data();
            while (running_) {
                std::memset(picture.data(), static_cast<int>(sent_ % 251), picture.size());
                RVXlib_send_send_video_v2(sender_, &frame);
                ++sent_;
            }
        });
    }
    ~PictureSource() {
        running_ = false;
        thread_.join();
    }
    int64_t sent() const { return sent_; }

private:
    RVXlib_send_instance_t sender_;
    std::atomic<bool> running_{true};
    std::atomic<int64_t> sent_{0};
    std::thread thread_;
};

bool filledWith(const RVXlib_video_frame_v2_t& frame, uint8_t value) {
    const auto* data = frame.p_data;
    for (std::size_t i = 0; i < kPictureBytes; ++i) {
        if (data[i] != value) return false;
    }
    return true;
}

class ZeroCopyTest : public SdkTest {
protected:
    static RVXlib_video_frame_v2_t pictureAt(int rate) {
        auto frame = videoFrame(kWidth, kHeight, RVXlib_FourCC_type_UYVY, nullptr);
        frame.frame_rate_N = rate;
        return frame;
    }

    // A video frame that lies in the ring (the first few may come as packets, before the ring is
    // attached).
    bool captureShared(RVXlib_recv_instance_t receiver, RVXlib_video_frame_v2_t& frame, int timeout_ms = 5000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < until) {
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  until - std::chrono::steady_clock::now())
                                                  .count());
            if (!captureType(receiver, RVXlib_frame_type_video, &frame, nullptr, nullptr, std::max(1, left))) return false;
            if (liesInSharedRing(frame.p_data)) return true;
            RVXlib_recv_free_video_v2(receiver, &frame);
        }
        return false;
    }

    // Captures and frees video for `ms`; the number of frames.
    static int drain(RVXlib_recv_instance_t receiver, int ms) {
        int frames = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (captureType(receiver, RVXlib_frame_type_video, nullptr, nullptr, nullptr, 50)) ++frames;
        }
        return frames;
    }
};

TEST_F(ZeroCopyTest, AFrameLiesInItsSlotUntilFreedAndFreeingGivesTheSlotBack) {
    auto* sender = makeSender("zero copy", true);
    auto* receiver = makeReceiver(sender, RVXlib_recv_color_format_best);
    PictureSource source(sender, pictureAt(100));

    // One frame held while the stream goes on: its slot is not written again, and the other
    // frames keep coming.
    RVXlib_video_frame_v2_t held{};
    ASSERT_TRUE(captureShared(receiver, held));
    const uint8_t value = held.p_data[0];
    EXPECT_TRUE(filledWith(held, value));
    EXPECT_GE(drain(receiver, 1000), 30);
    EXPECT_TRUE(filledWith(held, value)) << "the held slot was written";

    // Holding frames until no more come: that is when every slot is the application's.
    std::vector<RVXlib_video_frame_v2_t> frames{held};
    RVXlib_video_frame_v2_t next{};
    while (static_cast<int>(frames.size()) <= kRingSlots &&
           captureType(receiver, RVXlib_frame_type_video, &next, nullptr, nullptr, 1000)) {
        frames.push_back(next);
    }
    int in_ring = 0;
    for (const auto& f : frames) in_ring += liesInSharedRing(f.p_data) ? 1 : 0;
    EXPECT_EQ(in_ring, kRingSlots);
    EXPECT_EQ(static_cast<int>(frames.size()), kRingSlots);

    // Each freed frame lets one more picture through.
    RVXlib_recv_free_video_v2(receiver, &frames.front());
    frames.erase(frames.begin());
    ASSERT_TRUE(captureType(receiver, RVXlib_frame_type_video, &next, nullptr, nullptr, 5000));
    EXPECT_TRUE(liesInSharedRing(next.p_data));
    frames.push_back(next);
    for (auto& f : frames) RVXlib_recv_free_video_v2(receiver, &f);
    EXPECT_GE(drain(receiver, 500), 10);
}

TEST_F(ZeroCopyTest, AReceiverThatHoldsItsFramesLosesOnlyItsOwnAndNeverStallsTheSender) {
    // Unclocked: the sender goes as fast as its fastest receiver.
    auto* sender = makeSender("hoarded", false);
    auto* healthy = makeReceiver(sender, RVXlib_recv_color_format_best);
    auto* hoarder = makeReceiver(sender, RVXlib_recv_color_format_best);
    PictureSource source(sender, pictureAt(60));

    std::vector<RVXlib_video_frame_v2_t> hoard;
    RVXlib_video_frame_v2_t frame{};
    ASSERT_TRUE(captureShared(hoarder, frame));
    hoard.push_back(frame);
    std::atomic<int> healthy_frames{0};
    std::thread watching([&] { healthy_frames = drain(healthy, 2000); });
    const int64_t sent_before = source.sent();
    // Holding everything it captures, for as long as the other receiver watches.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (std::chrono::steady_clock::now() < until) {
        if (captureType(hoarder, RVXlib_frame_type_video, &frame, nullptr, nullptr, 50)) hoard.push_back(frame);
    }
    watching.join();
    const int64_t sent = source.sent() - sent_before;
    EXPECT_LE(static_cast<int>(hoard.size()), kRingSlots) << "each held frame holds a slot";
    EXPECT_GE(healthy_frames.load(), 100);
    // Pictures already in the healthy receiver's slots when the count began come on top.
    EXPECT_GE(sent + kRingSlots, healthy_frames.load());
    // The hoard's pictures are intact: each frame still holds its own number.
    for (const auto& f : hoard) EXPECT_TRUE(filledWith(f, f.p_data[0]));

    for (auto& f : hoard) RVXlib_recv_free_video_v2(hoarder, &f);
    EXPECT_GE(drain(hoarder, 1000), 20) << "the slots came back";
}

TEST_F(ZeroCopyTest, AnUnclockedSenderWaitsForAPromptReceiverInsteadOfOutrunningIt) {
    // Unclocked, the sender could fill slots faster than the receiver hands them out; it goes
    // only as far ahead as the receiver's capture queue holds, so every picture arrives.
    auto* sender = makeSender("prompt", false);
    auto* receiver = makeReceiver(sender, RVXlib_recv_color_format_best);
    PictureSource source(sender, pictureAt(60));

    RVXlib_video_frame_v2_t frame{};
    ASSERT_TRUE(captureShared(receiver, frame));
    int previous = frame.p_data[0];
    RVXlib_recv_free_video_v2(receiver, &frame);
    int64_t dropped_before = 0;
    RVXlib_recv_get_performance(receiver, nullptr, &dropped_before, nullptr);

    int frames = 0, gaps = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        if (!captureType(receiver, RVXlib_frame_type_video, &frame, nullptr, nullptr, 1000)) break;
        EXPECT_TRUE(liesInSharedRing(frame.p_data));
        const int value = frame.p_data[0];
        if (value != (previous + 1) % 251) ++gaps;
        previous = value;
        ++frames;
        RVXlib_recv_free_video_v2(receiver, &frame);
    }
    int64_t dropped = 0;
    RVXlib_recv_get_performance(receiver, nullptr, &dropped, nullptr);
    EXPECT_GE(frames, 200);
    EXPECT_EQ(dropped - dropped_before, 0) << "the capture queue overflowed";
    EXPECT_EQ(gaps, 0) << "of " << frames << " frames";
}

TEST_F(ZeroCopyTest, AFrameHeldPastItsConnectionStaysReadable) {
    auto* sender = makeSender("going away", true);
    auto* receiver = makeReceiver(sender, RVXlib_recv_color_format_best);
    RVXlib_video_frame_v2_t held{};
    {
        PictureSource source(sender, pictureAt(100));
        ASSERT_TRUE(captureShared(receiver, held));
    }
    const uint8_t value = held.p_data[0];
    destroySender(sender);
    // The connection ends (the receiver tries again, for a sender that is gone); the frames left
    // in the capture queue are taken and freed.
    drain(receiver, 300);
    EXPECT_TRUE(liesInSharedRing(held.p_data));
    EXPECT_TRUE(filledWith(held, value));
    RVXlib_recv_free_video_v2(receiver, &held);
    EXPECT_FALSE(liesInSharedRing(held.p_data)) << "the last frame of a ring unmaps it";
}

TEST_F(ZeroCopyTest, ConvertedPicturesAreCopiesAndGiveTheirSlotsBackAtOnce) {
    auto* sender = makeSender("converted", true);
    auto* receiver = makeReceiver(sender, RVXlib_recv_color_format_BGRA);
    PictureSource source(sender, pictureAt(100));
    // Twice as many frames held as the ring has slots, and still they come.
    std::vector<RVXlib_video_frame_v2_t> frames;
    RVXlib_video_frame_v2_t frame{};
    while (frames.size() < 2 * kRingSlots && captureType(receiver, RVXlib_frame_type_video, &frame, nullptr, nullptr, 5000)) {
        frames.push_back(frame);
    }
    ASSERT_EQ(frames.size(), 2u * kRingSlots);
    for (auto& f : frames) {
        EXPECT_EQ(f.FourCC, static_cast<uint32_t>(RVXlib_FourCC_type_BGRA));
        EXPECT_FALSE(liesInSharedRing(f.p_data));
        RVXlib_recv_free_video_v2(receiver, &f);
    }
}

}  // namespace
}  // namespace rvx::test
