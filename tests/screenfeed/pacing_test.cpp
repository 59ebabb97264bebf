// The hand-off and the sender thread with the real SDK and its video clock: a display tick at 60 Hz
// offers frames, the sender sends them at the chosen rate and drops what comes while it is busy.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/frame_rates.h"
#include "core/rvx_sender.h"
#include "core/video_sender_thread.h"
#include "platform/display_link.h"
#include "rvx_environment.h"

namespace screenfeed_test {
namespace {

using namespace screenfeed;

// A BGRA picture whose pixels say where they are, so that any copy fault shows.
std::vector<std::uint8_t> numberedPicture(int width, int height, int seed = 0) {
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7 + i / 4093 + seed);
    return picture;
}

// What a capture pass leaves: the picture in the capture buffer, marked fresh.
void capturePicture(CaptureBuffer& capture, bool& fresh, const std::vector<std::uint8_t>& picture, int width,
                    int height) {
    capture.allocate();
    std::lock_guard lock(capture.lock);
    std::memcpy(capture.pixels.get(), picture.data(), picture.size());
    capture.width = width;
    capture.height = height;
    fresh = true;
}

bool handOver(VideoSenderThread& thread, CaptureBuffer& capture, bool& fresh, int code = 7, bool prescale = false) {
    std::lock_guard lock(capture.lock);
    return thread.handFrameToSender(capture, fresh, kPixelTagBGRA, code, false, true, prescale);
}

struct RateCase {
    int frame_rate_mode;
    int numerator, denominator;
};

class ScreenfeedPacing : public testing::TestWithParam<RateCase> {};

TEST_P(ScreenfeedPacing, SendsAtTheChosenRateAndDropsWhatComesWhileBusy) {
    const RateCase rate = GetParam();
    IsolatedRvx environment;
    Receiver receiver;
    ASSERT_TRUE(receiver.valid());
    ScreenSender sender;
    VideoSenderThread thread(sender);
    constexpr int kWidth = 320, kHeight = 180;
    const auto picture = numberedPicture(kWidth, kHeight);
    const int code = frameRateCodeForMode(rate.frame_rate_mode);
    // A 60 Hz display offers a frame on every refresh, each freshly captured.
    CaptureBuffer capture;
    bool fresh = false;
    platform::DisplayLink display(60.0, [&](std::int64_t) {
        capturePicture(capture, fresh, picture, kWidth, kHeight);
        handOver(thread, capture, fresh, code);
    });
    display.start();

    std::vector<std::int64_t> send_times;
    bool pixels_as_sent = true;
    ASSERT_TRUE(receiver.eachVideoFrame([&](const RVXlib_video_frame_v2_t& frame) {
        EXPECT_EQ(frame.frame_rate_N, rate.numerator);
        EXPECT_EQ(frame.frame_rate_D, rate.denominator);
        EXPECT_EQ(frame.FourCC, RVXlib_FourCC_type_BGRA);
        EXPECT_EQ(frame.xres, kWidth);
        EXPECT_EQ(frame.yres, kHeight);
        EXPECT_EQ(frame.frame_format_type, RVXlib_frame_format_type_progressive);
        pixels_as_sent = pixels_as_sent && std::memcmp(frame.p_data, picture.data(), picture.size()) == 0;
        send_times.push_back(frame.timestamp);
        return send_times.size() < 40;
    }));
    display.stop();
    thread.stop();
    EXPECT_TRUE(pixels_as_sent);

    // The SDK stamps each frame when its clock lets the send go: the usual gap between two is one
    // frame interval (a loaded machine may stretch a few).
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < send_times.size(); ++i) gaps.push_back(send_times[i] - send_times[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const double interval_100ns = 1e7 * rate.denominator / rate.numerator;
    EXPECT_NEAR(static_cast<double>(gaps[gaps.size() / 2]), interval_100ns, interval_100ns * 0.2);

    // Every frame the hand-off took was sent, replaced by a newer one, or still waiting at the end.
    const HandOffCounts counts = thread.counts();
    const std::int64_t taken = counts.offered - counts.dropped;
    EXPECT_GE(counts.sent, 40);
    EXPECT_GE(taken - counts.sent - counts.replaced, 0);
    EXPECT_LE(taken - counts.sent - counts.replaced, 1);
    if (rate.numerator < 50 * rate.denominator) {
        EXPECT_GT(counts.dropped, counts.sent / 2) << "refreshes that arrive while the sender is busy are dropped";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ScreenfeedPacing,
                         testing::Values(RateCase{0, 30000, 1200}, RateCase{1, 30000, 1001}, RateCase{2, 50, 1},
                                         RateCase{3, 60, 1}),
                         [](const testing::TestParamInfo<RateCase>& info) {
                             return std::to_string(info.param.numerator) + "_" + std::to_string(info.param.denominator);
                         });

class ScreenfeedHandOff : public testing::Test {
protected:
    IsolatedRvx environment_;
};

TEST_F(ScreenfeedHandOff, TheFirstOfferStartsTheThreadAndSendsNothing) {
    ScreenSender sender;
    VideoSenderThread thread(sender);
    const auto picture = numberedPicture(64, 36);
    CaptureBuffer capture;
    bool fresh = false;
    capturePicture(capture, fresh, picture, 64, 36);
    EXPECT_FALSE(handOver(thread, capture, fresh));
    EXPECT_TRUE(thread.started());
    EXPECT_EQ(thread.counts().offered, 0);
    EXPECT_TRUE(sender.sourceName().empty()) << "no sender before the first frame is sent";
    // Once the thread runs, a picture is taken; an empty one never is.
    ASSERT_TRUE(waitFor([&] { return handOver(thread, capture, fresh); }));
    ASSERT_TRUE(waitFor([&] { return thread.counts().sent >= 1; }));
    EXPECT_EQ(sender.sourceName(), kScreenfeedSource);
    CaptureBuffer empty;
    EXPECT_FALSE(handOver(thread, empty, fresh));
}

// A fresh capture trades places with the frame buffer; what is offered again without a new
// capture is the newest picture still, never the older one the trade left in the capture buffer.
TEST_F(ScreenfeedHandOff, OffersWithoutANewCaptureSendTheNewestPicture) {
    Receiver receiver;
    ASSERT_TRUE(receiver.valid());
    ScreenSender sender;
    VideoSenderThread thread(sender);
    constexpr int kWidth = 64, kHeight = 36;
    const auto first = numberedPicture(kWidth, kHeight, 1), second = numberedPicture(kWidth, kHeight, 2);
    CaptureBuffer capture;
    bool fresh = false;
    thread.startRVXSenderThread();
    capturePicture(capture, fresh, first, kWidth, kHeight);
    ASSERT_TRUE(waitFor([&] { return handOver(thread, capture, fresh); }));
    EXPECT_FALSE(fresh) << "a picture handed over is no longer fresh";
    capturePicture(capture, fresh, second, kWidth, kHeight);
    ASSERT_TRUE(waitFor([&] { return handOver(thread, capture, fresh); }));
    // From here on the display offers frames but nothing new is captured: every frame that
    // arrives is the second picture.
    platform::DisplayLink display(60.0, [&](std::int64_t) { handOver(thread, capture, fresh); });
    display.start();
    std::vector<std::uint8_t> seen;
    int seconds = 0;
    ASSERT_TRUE(receiver.eachVideoFrame([&](const RVXlib_video_frame_v2_t& frame) {
        seen.assign(frame.p_data, frame.p_data + second.size());
        if (seen == second) {
            ++seconds;
        } else {
            EXPECT_TRUE(seconds == 0 && seen == first) << "an older picture came after the newest";
        }
        return seconds < 10;
    }));
    display.stop();
    // Pre-scaling needs the newest picture in the capture buffer: after the trade it waits for
    // the next capture.
    const std::int64_t dropped = thread.counts().dropped;
    EXPECT_FALSE(handOver(thread, capture, fresh, 7, true));
    EXPECT_GT(thread.counts().dropped, dropped);
}

// The declared picture aspect: 16:9 for the fixed-size areas, the picture's own shape otherwise.
TEST_F(ScreenfeedHandOff, DeclaresTheAspect) {
    struct Case {
        int width, height;
        bool aspect16x9;
        float aspect;
    };
    Receiver receiver;
    ASSERT_TRUE(receiver.valid());
    ScreenSender sender;
    for (const Case& c : {Case{640, 480, true, 16.0f / 9.0f}, Case{800, 600, false, 800.0f / 600.0f},
                          Case{2880, 1800, false, 1.6f}}) {
        const auto picture = numberedPicture(c.width, c.height);
        std::atomic<bool> received{false};
        std::thread sending([&] {
            while (!received) sender.sendVideoFrame(picture.data(), c.width, c.height, kPixelTagBGRA, 7, c.aspect16x9, true);
        });
        float aspect = 0;
        const bool arrived = receiver.eachVideoFrame([&](const RVXlib_video_frame_v2_t& frame) {
            if (frame.xres != c.width || frame.yres != c.height || frame.picture_aspect_ratio == 0) return true;
            aspect = frame.picture_aspect_ratio;
            return false;
        });
        received = true;
        sending.join();
        ASSERT_TRUE(arrived);
        EXPECT_FLOAT_EQ(aspect, c.aspect) << c.width << "x" << c.height << " 16:9 " << c.aspect16x9;
    }
}

}  // namespace
}  // namespace screenfeed_test
