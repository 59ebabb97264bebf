// The engine over a prepared desktop, its display tick driven by the test and its UI-thread work
// run by the test as the UI thread: what live, hold and black send, the sizes and aspects, the
// first tick, and the application choice kept by name across rebuilds. Sending goes through the
// real SDK to a receiver in this process.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>

#include "core/crop_frame.h"
#include "core/screenfeed_engine.h"
#include "prepared_desktop.h"
#include "rvx_environment.h"

namespace screenfeed_test {
namespace {

using namespace screenfeed;

// Drives the engine by hand against a prepared desktop: refresh() gives one display tick and then
// runs the work the engine queued through its two post services. receiveWhileRefreshing() repeats
// this until a received frame passes the test's check or time runs out. Tests change what is
// captured through desktop_, which they share with the engine's desktop, and what is sent through
// the settings and the user calls. Frames from before a change can still arrive after it, so
// checks made after a change mostly answer false to an old frame and wait for the next.
constexpr int kScreenWidth = 640, kScreenHeight = 360;

class ScreenfeedEngineTest : public testing::Test {
protected:
    // A screen of width x height points at `scale` pixels a point.
    explicit ScreenfeedEngineTest(int width = kScreenWidth, int height = kScreenHeight, double scale = 1.0) {
        EngineServices services;
        services.post_to_main = [this](std::function<void()> work) {
            std::lock_guard lock(queue_mutex_);
            queued_.push_back(std::move(work));
        };
        // The delay is ignored: later work joins the same queue and runs in the next refresh().
        services.post_to_main_later = [this](int, std::function<void()> work) {
            std::lock_guard lock(queue_mutex_);
            queued_.push_back(std::move(work));
        };
        // The engine owns the PreparedDesktop, but its controls are shared, so a test can still
        // change the picture and read the grab count.
        engine_ = std::make_unique<ScreenfeedEngine>(
            std::make_unique<PreparedDesktop>(width, height, desktop_, scale), PointerOverlay{}, services);
        engine_->listScreens();
    }

    // One refresh: the tick, then what it asked of the UI thread.
    void refresh() {
        engine_->displayTick();
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(queue_mutex_);
            // The queue is emptied under the lock and run outside it. An item that posts more work
            // takes queue_mutex_ again, which would lock up if it were still held; the new work
            // waits for the next refresh.
            work.swap(queued_);
        }
        for (auto& item : work) item();
    }

    // Refreshes until a frame passes `accept`; false on time-out.
    bool receiveWhileRefreshing(const std::function<bool(const RVXlib_video_frame_v2_t&)>& accept) {
        // Stays false until a frame arrives that `accept` passes. `accept` may run for several
        // frames, so any EXPECT in it applies to each frame that gets that far.
        bool accepted = false;
        return waitFor([&] {
            refresh();
            receiver_.takeVideoFrame([&](const RVXlib_video_frame_v2_t& video) { accepted = accept(video); }, 16);
            return accepted;
        });
    }

    static Bgra firstPixel(const RVXlib_video_frame_v2_t& frame) {
        return {frame.p_data[0], frame.p_data[1], frame.p_data[2], frame.p_data[3]};
    }
    static bool allPixelsAre(const RVXlib_video_frame_v2_t& frame, Bgra pixel) {
        for (int y = 0; y < frame.yres; ++y) {
            // Steps by the declared stride, which may be larger than four bytes times the width.
            // The pixel reads assume four bytes a pixel, so this suits BGRA frames and not UYVY.
            const std::uint8_t* row = frame.p_data + static_cast<std::size_t>(y) * frame.line_stride_in_bytes;
            for (int x = 0; x < frame.xres; ++x)
                if (row[4 * x] != pixel.b || row[4 * x + 1] != pixel.g || row[4 * x + 2] != pixel.r ||
                    row[4 * x + 3] != pixel.a)
                    return false;
        }
        return true;
    }

    // Declared first, so it is set up before the receiver and the engine and goes away after both.
    IsolatedRvx environment_;
    Receiver receiver_;
    std::shared_ptr<PreparedDesktop::Controls> desktop_ = std::make_shared<PreparedDesktop::Controls>();
    std::mutex queue_mutex_;
    std::deque<std::function<void()>> queued_;
    // Declared last, so it is destroyed first, while the queue and mutex used by its post services
    // still exist.
    std::unique_ptr<ScreenfeedEngine> engine_;
};

TEST_F(ScreenfeedEngineTest, TheFirstTickStartsTheSenderAndSendsNothing) {
    // Calls the tick alone: work it posts stays in queued_ until the refreshes below run it.
    engine_->displayTick();
    EXPECT_EQ(engine_->readings().frames.offered, 0);
    EXPECT_TRUE(engine_->readings().source_name.empty()) << "the source appears with the first frame sent";
    EXPECT_TRUE(receiveWhileRefreshing([](const auto&) { return true; }));
    EXPECT_EQ(engine_->readings().source_name, kScreenfeedSource);
}

TEST_F(ScreenfeedEngineTest, LiveSendsTheScreenAsCapturedWithItsOwnAspect) {
    ASSERT_TRUE(receiver_.valid());
    // Always accepts, so the checks apply to the very first frame received.
    EXPECT_TRUE(receiveWhileRefreshing([](const RVXlib_video_frame_v2_t& frame) {
        EXPECT_EQ(frame.FourCC, RVXlib_FourCC_type_BGRA);
        EXPECT_EQ(frame.xres, kScreenWidth);
        EXPECT_EQ(frame.yres, kScreenHeight);
        EXPECT_EQ(frame.frame_rate_N, 60);
        EXPECT_EQ(frame.frame_rate_D, 1);
        EXPECT_EQ(frame.frame_format_type, RVXlib_frame_format_type_progressive);
        EXPECT_FLOAT_EQ(frame.picture_aspect_ratio, 640.0f / 360.0f);
        EXPECT_TRUE(allPixelsAre(frame, Bgra{0x60, 0x40, 0x20, 0xff}));
        return true;
    }));
}

// The fixed-size areas declare 16:9, whatever the picture's own shape; native declares its shape.
TEST_F(ScreenfeedEngineTest, SizesAndAspects) {
    struct Case {
        int scaling_mode, width, height;
        float aspect;
    };
    engine_->settings().cropWindow = true;  // an area of the desktop: the crop box
    // The first two numbers are the width and height, as the native case shows. The shape is
    // deliberately not 16:9: 500 / 300 is about 1.67 against 1.78, while the 640 x 360 screen
    // could not tell the two aspects apart.
    storeCropBox(engine_->settings(), CropBox{500, 300, 320, 10});
    for (const Case& c : {Case{1, 1920, 1080, 16.0f / 9.0f}, Case{2, 1280, 720, 16.0f / 9.0f},
                          Case{0, 500, 300, 500.0f / 300.0f}}) {
        engine_->settings().scalingMode = c.scaling_mode;
        EXPECT_TRUE(receiveWhileRefreshing([&](const RVXlib_video_frame_v2_t& frame) {
            // Skips frames still in the size of the previous mode.
            if (frame.xres != c.width || frame.yres != c.height) return false;
            EXPECT_FLOAT_EQ(frame.picture_aspect_ratio, c.aspect) << c.scaling_mode;
            return true;
        })) << c.scaling_mode;
    }
}

TEST_F(ScreenfeedEngineTest, FrameRateModeDeclaresItsRate) {
    engine_->userChangedFrameRateMode(0);
    EXPECT_TRUE(receiveWhileRefreshing([](const RVXlib_video_frame_v2_t& frame) {
        // 30000 / 1200 is 25 frames a second, against the 60 / 1 declared without this choice.
        return frame.frame_rate_N == 30000 && frame.frame_rate_D == 1200;
    }));
}

TEST_F(ScreenfeedEngineTest, HoldStopsNewFramesAndLiveResumesWithAFreshCapture) {
    ASSERT_TRUE(receiveWhileRefreshing([](const auto&) { return true; }));
    engine_->userChangedOutputLive(kOutputHold);
    // Both counts are read after the switch to hold, so captures made before it do not matter.
    const int grabs = desktop_->grabs;
    const std::int64_t offered = engine_->readings().frames.offered;
    for (int i = 0; i < 30; ++i) refresh();
    EXPECT_EQ(desktop_->grabs, grabs) << "no capture in hold";
    EXPECT_EQ(engine_->readings().frames.offered, offered) << "no hand-off in hold";

    // Changed during hold, so a green frame can only come from a capture made after going live
    // again. The value is alpha, red, green, blue from the top byte down, hence 00 ff 00 ff in the
    // frame's byte order.
    desktop_->colour = 0xff00ff00;
    engine_->userChangedOutputLive(kOutputLive);
    EXPECT_TRUE(receiveWhileRefreshing([](const RVXlib_video_frame_v2_t& frame) {
        return allPixelsAre(frame, Bgra{0x00, 0xff, 0x00, 0xff});
    }));
}

TEST_F(ScreenfeedEngineTest, BlackSendsZeroPixelsAtTheLastCapturedSize) {
    // Black takes its size from the last capture, so one live frame has to come first.
    ASSERT_TRUE(receiveWhileRefreshing([](const auto&) { return true; }));
    engine_->userChangedOutputLive(kOutputBlack);
    EXPECT_EQ(engine_->settings().outputMode, kOutputBlack);
    const int grabs = desktop_->grabs;
    EXPECT_TRUE(receiveWhileRefreshing([](const RVXlib_video_frame_v2_t& frame) {
        // Passes over live frames sent before the switch. The alpha is zero too, not only the
        // colours.
        if (!allPixelsAre(frame, Bgra{0, 0, 0, 0})) return false;
        EXPECT_EQ(frame.xres, kScreenWidth);
        EXPECT_EQ(frame.yres, kScreenHeight);
        return true;
    }));
    EXPECT_EQ(desktop_->grabs, grabs) << "black captures nothing";
    // A mode outside the pop-up is kept as outputMode but changes nothing that is sent.
    engine_->userChangedOutputLive(7);
    EXPECT_EQ(engine_->settings().outputMode, 7);
    // The mode in effect is held apart from the chosen one: 7 is stored in outputMode while
    // outputLiveMode stays black.
    EXPECT_EQ(engine_->settings().outputLiveMode, kOutputBlack);
}

// A plain on-screen window of a running owner. The 200 x 100 bounds are the frame size the
// application test expects.
screenfeed::WindowRecord windowOf(const std::string& owner, std::int64_t pid, std::uint32_t number) {
    screenfeed::WindowRecord record;
    record.onScreen = true;
    record.ownerName = owner;
    record.ownerPid = pid;
    record.ownerRunning = true;
    record.name = owner + " window";
    record.bounds = screenfeed::PixelRect{10, 10, 200, 100};
    record.layer = 0;
    record.windowNumber = number;
    return record;
}

TEST_F(ScreenfeedEngineTest, TheChosenApplicationIsFoundAgainByName) {
    desktop_->windows = {windowOf("XTerm", 101, 1), windowOf("Gimp", 102, 2), windowOf("XClock", 103, 3)};
    int refills = 0;
    engine_->setHooks({[&] { ++refills; }, {}, {}});
    engine_->loadApplicationMenu();
    ASSERT_EQ(engine_->applications().size(), 3u);
    // Entries follow the order of the prepared windows, so index 2 is XClock.
    engine_->userChangedApplicationSelection(2);
    EXPECT_EQ(engine_->settings().appName, "XClock");

    // The list changes order; the name (in any case) finds the entry again.
    desktop_->windows = {windowOf("xclock", 203, 3), windowOf("XTerm", 101, 1)};
    engine_->loadApplicationMenu();
    // The pid is 203 here instead of 103, so the match rests on the name alone.
    EXPECT_EQ(engine_->settings().applicationIndex, 0);
    desktop_->windows = {windowOf("XTerm", 101, 1), windowOf("XClock", 203, 3)};
    engine_->loadApplicationMenu();
    EXPECT_EQ(engine_->settings().applicationIndex, 1);
    // Gone: the first entry is chosen.
    desktop_->windows = {windowOf("Gimp", 102, 2), windowOf("XTerm", 101, 1)};
    engine_->loadApplicationMenu();
    EXPECT_EQ(engine_->settings().applicationIndex, 0);
    // One refill for each of the four loadApplicationMenu() calls; choosing an entry causes none.
    EXPECT_EQ(refills, 4);

    // Index 0 is now Gimp, whose only window gives the 200 x 100 picture.
    engine_->settings().screenOrAppMode = kCaptureApplication;
    EXPECT_TRUE(receiveWhileRefreshing([](const RVXlib_video_frame_v2_t& frame) {
        return frame.xres == 200 && frame.yres == 100;
    }));
}

// A high-density screen of 1920 x 1080 points captured as 3840 x 2160 pixels.
class ScreenfeedRetinaEngineTest : public ScreenfeedEngineTest {
protected:
    ScreenfeedRetinaEngineTest() : ScreenfeedEngineTest(1920, 1080, 2.0) {}
};

TEST_F(ScreenfeedRetinaEngineTest, PrescaleSendsHalfSizeUyvyAndOffSendsTheFullPicture) {
    EXPECT_TRUE(engine_->displayIsRetina());
    engine_->settings().prescaleIt = true;
    EXPECT_TRUE(receiveWhileRefreshing([](const RVXlib_video_frame_v2_t& frame) {
        // Any BGRA frame is passed over, so the size is checked only on a prescaled one.
        if (frame.FourCC != RVXlib_FourCC_type_UYVY) return false;
        EXPECT_EQ(frame.xres, 1920);
        EXPECT_EQ(frame.yres, 1080);
        // B 0x60, G 0x40, R 0x20 by the limited-range weights: U, Y0, V, Y1.
        EXPECT_EQ(frame.p_data[0], (112 * 0x60 - 87 * 0x40 - 26 * 0x20) / 256 + 128);
        // With these colours U is 4352 / 256 + 128 = 145 and Y is 13088 / 256 + 16 = 67, the
        // division dropping the fraction. The picture has one colour, so halving it does not
        // change the values.
        EXPECT_EQ(frame.p_data[1], (16 * 0x60 + 157 * 0x40 + 47 * 0x20) / 256 + 16);
        return true;
    }));
    engine_->settings().prescaleIt = false;
    EXPECT_TRUE(receiveWhileRefreshing([](const RVXlib_video_frame_v2_t& frame) {
        return frame.FourCC == RVXlib_FourCC_type_BGRA && frame.xres == 3840 && frame.yres == 2160;
    }));
}

TEST_F(ScreenfeedEngineTest, NoPrescaleOnAScreenOfScaleOne) {
    EXPECT_FALSE(engine_->displayIsRetina());
    // The setting is on, yet a screen with one pixel a point has nothing to halve: the first frame
    // must already be BGRA.
    engine_->settings().prescaleIt = true;
    EXPECT_TRUE(receiveWhileRefreshing([](const RVXlib_video_frame_v2_t& frame) {
        EXPECT_EQ(frame.FourCC, RVXlib_FourCC_type_BGRA);
        return true;
    }));
}

}  // namespace
}  // namespace screenfeed_test
