// Pictures taken from a real X server with a window manager: screens, crop areas, the fixed-size
// areas, one application's window also when covered, the program's own windows left out, and the
// pointer drawn at its place and size.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "capture_fixture.h"

namespace screenfeed::test {
namespace {

// Each fixture test puts windows of flat, distinct colours on the desktop, captures through
// capture_ and reads single pixels to tell which window ended up where. All pictures taken through
// take() land in the one buffer_, so a later take() replaces what an earlier reference shows.
// Application tests build the application list first and pass that same list with an index into
// it. The pointer tests draw the arrow directly with PointerOverlay, measure its bounding box, and
// expect a capture to change exactly that box.
constexpr std::uint32_t kRed = 0xff0000, kBlue = 0x0000ff, kGreen = 0x00ff00, kYellow = 0xffff00, kGrey = 0x808080;

struct WideDesktop {
    // The whole-screen cases and the reads with a row width of 2560 depend on this size, so those
    // numbers change along with it.
    static constexpr const char* kScreen = "2560x1440x24";
};

class X11CaptureTest : public DesktopTest<WideDesktop> {
protected:
    // The base fixture comes first because desktop_ is used on the very next line. The extra
    // process gives test windows an owner whose pid differs from that of the test program.
    void SetUp() override {
        DesktopTest::SetUp();
        owner_ = desktop_->startOwnerProcess();
    }

    // A window of the test's application unless the plan names another owner.
    xcb_window_t open(WindowPlan plan) {
        // A pid of 0 counts as "not given". The plan is a copy, so filling it in leaves the
        // caller's plan alone.
        if (plan.pid == 0) plan.pid = owner_->pid();
        return openWindow(plan);
    }

    // Returns a reference to buffer_, not a picture of its own. A request that captures nothing
    // leaves the previous picture there, which the "last picture" tests rely on. Copy sizes or
    // pixels out before calling again if both pictures are needed.
    const CaptureBuffer& take(const CaptureRequest& request, const std::vector<ApplicationEntry>& applications = {}) {
        capture_->getTheBitmap(request, applications, buffer_);
        return buffer_;
    }

    std::unique_ptr<rvx::test::ChildProcess> owner_;
    CaptureBuffer buffer_;
};

TEST_F(X11CaptureTest, ScreenAndAreasHaveTheirSizeAndTheDesktopAtTheRightPlace) {
    // Covers columns 100 to 399 and rows 100 to 299, so (399, 299) is the last red pixel.
    open({.x = 100, .y = 100, .width = 300, .height = 200, .rgb = kRed, .name = "red"});
    struct Case {
        const char* what;
        CaptureRequest request;
        int width, height;
        int origin_x, origin_y;  // the area's top-left on the desktop
    };
    // The fixed-size areas cut the desktop and do not scale it: the window keeps its place and
    // size in all of them. With a crop area as well, the crop gives the top-left corner and the
    // mode gives the size, so that picture spans 90 to 2009 by 80 to 1159. An unknown screen index
    // gives the same picture as the default request.
    const std::vector<Case> cases = {
        {"whole screen", {}, 2560, 1440, 0, 0},
        {"crop area", {.cropWindow = true, .cropArea = {90, 80, 400, 300}}, 400, 300, 90, 80},
        {"1920 x 1080", {.scalingMode = kScaling1920x1080}, 1920, 1080, 0, 0},
        {"1280 x 720", {.scalingMode = kScaling1280x720}, 1280, 720, 0, 0},
        {"crop area at 1920 x 1080", {.cropWindow = true, .cropArea = {90, 80, 400, 300}, .scalingMode = kScaling1920x1080},
         1920, 1080, 90, 80},
        {"screen index out of range", {.whichScreen = 7}, 2560, 1440, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CaptureBuffer& picture = take(c.request);
        // These stop the test, since the reads below use the expected width as the row length and
        // would hit the wrong pixels in a picture of another size.
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        const std::uint8_t* pixels = picture.pixels.get();
        // The window's corners inside, the desktop just outside them.
        EXPECT_EQ(rgbAt(pixels, c.width, 100 - c.origin_x, 100 - c.origin_y), kRed);
        EXPECT_EQ(rgbAt(pixels, c.width, 399 - c.origin_x, 299 - c.origin_y), kRed);
        // In the 400 x 300 crop this reads (310, 219) and the next line (309, 220), both still
        // inside the picture.
        EXPECT_NE(rgbAt(pixels, c.width, 400 - c.origin_x, 299 - c.origin_y), kRed);
        EXPECT_NE(rgbAt(pixels, c.width, 399 - c.origin_x, 300 - c.origin_y), kRed);
        // Screen pictures are opaque, unlike an application picture, which has alpha 0 past the
        // window.
        EXPECT_EQ(alphaAt(pixels, c.width, 0, 0), 255);
    }
}

TEST_F(X11CaptureTest, ApplicationWindowIsCapturedWholeAlsoWhenCovered) {
    const xcb_window_t painter =
        open({.x = 300, .y = 200, .width = 320, .height = 240, .rgb = kRed, .application = "Painter", .name = "canvas"});
    // A second process, so that the cover belongs to another application than the painter.
    const auto cover_owner = desktop_->startOwnerProcess();
    // Spans 250 to 749 by 150 to 549 and so lies over the whole painter window at 300 to 619 by
    // 200 to 439. Any blue in the picture would come from here.
    open({.x = 250, .y = 150, .width = 500, .height = 400, .rgb = kBlue, .application = "Cover", .name = "cover",
          .pid = cover_owner->pid()});
    const std::vector<ApplicationEntry> applications = capture_->buildApplicationList();
    const auto entry = std::find_if(applications.begin(), applications.end(),
                                    [](const ApplicationEntry& a) { return a.name == "Painter"; });
    ASSERT_NE(entry, applications.end());
    // With a single window the picture has exactly that window's size, which the checks below
    // expect.
    ASSERT_EQ(entry->windows.size(), 1u);
    EXPECT_EQ(entry->windows[0].windowNumber, painter);
    // The request names an application by its position, so the index is good only with this same
    // list.
    const int index = static_cast<int>(entry - applications.begin());

    const CaptureBuffer& window = take({.screenOrAppMode = kCaptureApplication, .applicationIndex = index}, applications);
    ASSERT_EQ(window.width, 320);
    ASSERT_EQ(window.height, 240);
    // Samples every seventh pixel both ways, 46 columns by 35 rows, which is enough to notice a
    // covered part.
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 320; x += 7) ASSERT_EQ(rgbAt(window.pixels.get(), 320, x, y), kRed) << x << "," << y;

    // A fixed-size area larger than the window: the window at its top-left, transparent past it.
    const CaptureBuffer& fixed = take(
        {.screenOrAppMode = kCaptureApplication, .scalingMode = kScaling1280x720, .applicationIndex = index}, applications);
    // `window` and `fixed` refer to the same buffer_, so from here on both show the 1280 x 720
    // picture.
    ASSERT_EQ(fixed.width, 1280);
    ASSERT_EQ(fixed.height, 720);
    EXPECT_EQ(rgbAt(fixed.pixels.get(), 1280, 319, 239), kRed);
    EXPECT_EQ(alphaAt(fixed.pixels.get(), 1280, 319, 239), 255);
    // Column 319 is the window's last, so 320 is the first one past it.
    EXPECT_EQ(alphaAt(fixed.pixels.get(), 1280, 320, 239), 0);
    EXPECT_EQ(alphaAt(fixed.pixels.get(), 1280, 1279, 719), 0);
}

TEST_F(X11CaptureTest, WindowCoveredBeforeCaptureStartsIsCapturedWhole) {
    capture_.reset();  // no redirection while the window is covered
    open({.x = 600, .y = 500, .width = 200, .height = 160, .rgb = kGreen, .application = "Hidden", .name = "hidden"});
    const auto cover_owner = desktop_->startOwnerProcess();
    // Spans 550 to 949 by 450 to 749, over the whole green window at 600 to 799 by 500 to 659.
    open({.x = 550, .y = 450, .width = 400, .height = 300, .rgb = kBlue, .application = "Cover", .name = "cover",
          .pid = cover_owner->pid()});
    // The new capture meets a window that is already hidden, so it cannot rely on pixels gathered
    // while the window was in view.
    capture_ = captureOn(*desktop_);
    ASSERT_TRUE(capture_);
    const std::vector<ApplicationEntry> applications = capture_->buildApplicationList();
    const auto entry = std::find_if(applications.begin(), applications.end(),
                                    [](const ApplicationEntry& a) { return a.name == "Hidden"; });
    ASSERT_NE(entry, applications.end());
    const CaptureBuffer& window = take(
        {.screenOrAppMode = kCaptureApplication, .applicationIndex = static_cast<int>(entry - applications.begin())},
        applications);
    ASSERT_EQ(window.width, 200);
    for (int y = 0; y < 160; y += 9)
        for (int x = 0; x < 200; x += 9) ASSERT_EQ(rgbAt(window.pixels.get(), 200, x, y), kGreen) << x << "," << y;
}

TEST_F(X11CaptureTest, ClosedWindowLeavesTheLastPicture) {
    const xcb_window_t gone = open({.x = 50, .y = 50, .width = 200, .height = 100, .rgb = kGreen, .application = "Brief"});
    // Taken while the window exists and used again after it is closed, so that the second request
    // still names the vanished window.
    const std::vector<ApplicationEntry> applications = capture_->buildApplicationList();
    ASSERT_FALSE(applications.empty());
    const auto entry = std::find_if(applications.begin(), applications.end(),
                                    [](const ApplicationEntry& a) { return a.name == "Brief"; });
    ASSERT_NE(entry, applications.end());
    const CaptureRequest request{.screenOrAppMode = kCaptureApplication,
                                 .applicationIndex = static_cast<int>(entry - applications.begin())};
    // Puts the 200 x 100 green picture into buffer_; without it there would be no last picture to
    // keep.
    ASSERT_EQ(take(request, applications).width, 200);
    desktop_->closeWindow(gone);
    windows_.clear();
    const CaptureBuffer& after = take(request, applications);
    EXPECT_EQ(after.width, 200);
    EXPECT_EQ(after.height, 100);
    EXPECT_EQ(rgbAt(after.pixels.get(), 200, 10, 10), kGreen);
}

TEST_F(X11CaptureTest, AnAreaBeyondTheCaptureBufferLeavesTheLastPicture) {
    // The reference for all that follows: each refused request must leave this width, and none of
    // them asks for 640 itself.
    ASSERT_EQ(take({.cropWindow = true, .cropArea = {0, 0, 640, 480}}).width, 640);
    const CaptureBuffer& after = take({.cropWindow = true, .cropArea = {0, 0, 8000, 5000}});
    EXPECT_EQ(after.width, 640);
    EXPECT_EQ(after.height, 480);
    // Nothing at all, or a negative size, captures nothing either.
    EXPECT_EQ(take({.cropWindow = true, .cropArea = {10, 10, 0, 300}}).width, 640);
    EXPECT_EQ(take({.cropWindow = true, .cropArea = {10, 10, -50, 300}}).width, 640);
    EXPECT_EQ(take({.screenOrAppMode = 5}).width, 640) << "neither screen nor application";
    EXPECT_EQ(take({.screenOrAppMode = kCaptureApplication}, {}).width, 640) << "no application listed";
}

TEST_F(X11CaptureTest, OwnWindowsNeverAppearInACapture) {
    open({.x = 400, .y = 400, .width = 300, .height = 300, .rgb = kGreen, .name = "under"});
    // Lies at 450 to 549 both ways, inside the green window at 400 to 699, so green must show
    // wherever this one is left out.
    const xcb_window_t own =
        open({.x = 450, .y = 450, .width = 100, .height = 100, .rgb = kYellow, .name = "own", .pid = int(::getpid())});
    desktop_->raise(own);
    // Shows that the window is visible before setOwnWindows, so the green found afterwards comes
    // from leaving it out and not from the stacking order.
    ASSERT_EQ(rgbAt(take({}).pixels.get(), 2560, 500, 500), kYellow) << "the own window is on top";

    capture_->setOwnWindows({own});
    for (const CaptureRequest& request :
         {CaptureRequest{}, CaptureRequest{.cropWindow = true, .cropArea = {420, 420, 200, 200}},
          CaptureRequest{.showMouse = true}}) {
        const CaptureBuffer& picture = take(request);
        // The crop starts at 420 both ways, so one number serves x and y: desktop 500 becomes 80
        // in the picture.
        const int origin = request.cropWindow ? 420 : 0;
        EXPECT_EQ(rgbAt(picture.pixels.get(), picture.width, 500 - origin, 500 - origin), kGreen);
        // The last row and column of the own window, so a part left at its far corner would show.
        EXPECT_EQ(rgbAt(picture.pixels.get(), picture.width, 549 - origin, 549 - origin), kGreen);
    }
}

// The bounding box of the pixels that differ between two pictures of one size.
std::vector<int> changedBox(const CaptureBuffer& before, const std::vector<std::uint8_t>& after, int width, int height) {
    // Starts as an inside-out box, so the first differing pixel sets all four sides. Without any
    // difference the result has a negative width and height, which matches no real arrow.
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rgbAt(before.pixels.get(), width, x, y) != rgbAt(after.data(), width, x, y)) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    // Both ends are included, hence the + 1: changes in columns 400 to 411 make a width of 12.
    return {left, top, right - left + 1, bottom - top + 1};
}

// The box of the visible pixels of the arrow (the big pointer when `big`) drawn with its tip on
// (tip_x, tip_y) of a grey canvas of the big pointer's size.
std::vector<int> arrowBox(const PointerOverlay& overlay, bool big, int tip_x, int tip_y) {
    // The canvas has the big pointer's size for the small one too, so either fits.
    const int width = PointerOverlay::kBigScale * overlay.width(), height = PointerOverlay::kBigScale * overlay.height();
    // Filling every byte with 0x80 makes each colour channel that of kGrey. The window under the
    // pointer in the capture test has this colour too, so both boxes are measured against the same
    // background.
    std::vector<std::uint8_t> drawn(static_cast<std::size_t>(width) * height * 4, 0x80);
    overlay.drawInto(drawn.data(), width, height, width * 4, tip_x, tip_y, big);
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rgbAt(drawn.data(), width, x, y) != kGrey) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    return {left, top, right - left + 1, bottom - top + 1};
}

// The box relative to the tip: left and top offsets, width and height.
std::vector<int> arrowBoxFromTip(const PointerOverlay& overlay, bool big) {
    const int scale = big ? PointerOverlay::kBigScale : 1;
    // With the tip at the scaled hot spot, the picture's top-left falls on the canvas corner and
    // nothing is cut off.
    const int tip_x = scale * PointerOverlay::kHotSpotX, tip_y = scale * PointerOverlay::kHotSpotY;
    std::vector<int> box = arrowBox(overlay, big, tip_x, tip_y);
    // Only the position is made relative to the tip; width and height stay as they are.
    box[0] -= tip_x;
    box[1] -= tip_y;
    return box;
}

TEST(PointerPictures, TheBigPointerIsTheSameArrowDrawnFinerThanItsPixelsRepeated) {
    const PointerOverlay overlay = arrowPicture();
    ASSERT_GT(overlay.width(), 0) << "the arrow picture was not built";
    const int k = PointerOverlay::kBigScale;
    const std::vector<int> small = arrowBoxFromTip(overlay, false);
    const std::vector<int> big = arrowBoxFromTip(overlay, true);
    // One pixel of the small pointer is k pixels of the big one, so a finer edge may differ by up
    // to that much.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(big[i], k * small[i], k) << i;

    // Drawn at its own resolution: along the slanted edges some k x k block, aligned on the
    // pointer's pixels, is not one colour.
    const int width = k * overlay.width(), height = k * overlay.height();
    std::vector<std::uint8_t> drawn(static_cast<std::size_t>(width) * height * 4, 0x80);
    overlay.drawInto(drawn.data(), width, height, width * 4, k * PointerOverlay::kHotSpotX,
                     k * PointerOverlay::kHotSpotY, true);
    int mixed_blocks = 0;
    for (int by = 0; by < height; by += k)
        for (int bx = 0; bx < width; bx += k) {
            // Compares each pixel of the block with its top-left one; a single difference makes
            // the block mixed.
            bool uniform = true;
            for (int y = by; y < by + k; ++y)
                for (int x = bx; x < bx + k; ++x) uniform &= rgbAt(drawn.data(), width, x, y) == rgbAt(drawn.data(), width, bx, by);
            mixed_blocks += uniform ? 0 : 1;
        }
    // Repeating the small pointer's pixels would give no mixed block at all.
    EXPECT_GT(mixed_blocks, 10);

    // Without its own picture, the big pointer repeats each pixel of the pointer.
    const PointerOverlay coarse = arrowPicture(false);
    // Exact this time, with no tolerance: repeating pixels multiplies every offset and size by k.
    EXPECT_EQ(arrowBoxFromTip(coarse, true), (std::vector<int>{k * small[0], k * small[1], k * small[2], k * small[3]}));
}

TEST_F(X11CaptureTest, PointerTipLandsOnThePointerAtItsSize) {
    const PointerOverlay overlay = arrowPicture();
    ASSERT_GT(overlay.width(), 0) << "the arrow picture was not built";
    // Spans 200 to 999 by 200 to 799, so the arrow at (400, 350) has plain grey around its tip in
    // every case.
    open({.x = 200, .y = 200, .width = 800, .height = 600, .rgb = kGrey, .name = "paper"});
    struct Case {
        const char* what;
        CaptureRequest request;
        int origin_x, origin_y;
    };
    const std::vector<Case> cases = {
        {"screen", {.showMouse = true}, 0, 0},
        {"screen, big pointer", {.showMouse = true, .bigMouse = true}, 0, 0},
        {"crop area", {.cropWindow = true, .cropArea = {150, 180, 700, 500}, .showMouse = true}, 150, 180},
        {"crop area, big pointer",
         {.cropWindow = true, .cropArea = {150, 180, 700, 500}, .showMouse = true, .bigMouse = true}, 150, 180},
        {"1280 x 720", {.scalingMode = kScaling1280x720, .showMouse = true}, 0, 0},
    };
    const int pointer_x = 400, pointer_y = 350;
    desktop_->warpPointer(pointer_x, pointer_y);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureRequest without = c.request;
        without.showMouse = false;
        const CaptureBuffer& plain = take(without);
        // Kept as values because `plain` refers to buffer_, which the next take() overwrites; the
        // pixels are copied below for the same reason.
        const int width = plain.width, height = plain.height;
        const std::vector<std::uint8_t> before(plain.pixels.get(), plain.pixels.get() + std::size_t(width) * height * 4);
        const CaptureBuffer& with_pointer = take(c.request);
        ASSERT_EQ(with_pointer.width, width);
        // changedBox compares the picture with the pointer (in the buffer) against the one before.
        const std::vector<int> box = changedBox(with_pointer, before, width, height);
        // In the crop area cases the tip is at (250, 170): 400 - 150 and 350 - 180.
        const int tip_x = pointer_x - c.origin_x, tip_y = pointer_y - c.origin_y;
        EXPECT_NE(rgbAt(with_pointer.pixels.get(), width, tip_x, tip_y), kGrey) << "the tip is on the pointer";
        EXPECT_EQ(rgbAt(with_pointer.pixels.get(), width, tip_x - 1, tip_y - 1), kGrey);
        const std::vector<int> arrow = arrowBoxFromTip(overlay, c.request.bigMouse);
        // The box covers every changed pixel, so a shifted, wrongly sized or twice drawn pointer
        // fails here even when the tip itself is right.
        EXPECT_EQ(box, (std::vector<int>{tip_x + arrow[0], tip_y + arrow[1], arrow[2], arrow[3]}));
    }
}

}  // namespace
}  // namespace screenfeed::test
