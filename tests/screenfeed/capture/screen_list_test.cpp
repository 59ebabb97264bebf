// The screen list from RandR's monitors, and a high-density screen measured in points.
#include <gtest/gtest.h>

#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <cstdlib>

#include "capture/screen_scale.h"
#include "capture_fixture.h"

namespace screenfeed::test {
namespace {

// RandR 1.5's SetMonitor, sent as it stands on the wire: this libxcb's generated request for it
// asserts on a monitor without outputs.
void setMonitor(TestDesktop& desktop, const char* name, int x, int y, int width, int height, bool primary) {
    xcb_connection_t* c = desktop.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // This announces RandR 1.5, the version that brought monitor requests, to the server. The
    // reply is needed only to complete the exchange, so it is freed unread.
    std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    // The fixed start of the request. xcb_send_request fills in the opcodes and the length itself,
    // so only the window matters here.
    struct {
        std::uint8_t major, minor;
        std::uint16_t length;
        std::uint32_t window;
    } header{0, 0, 0, root};
    // Value-initialising leaves the output count at 0, so no output list has to follow this
    // structure on the wire.
    xcb_randr_monitor_info_t monitor{};
    monitor.name = desktop.atom(name);
    monitor.primary = primary;
    monitor.x = static_cast<std::int16_t>(x);
    monitor.y = static_cast<std::int16_t>(y);
    monitor.width = static_cast<std::uint16_t>(width);
    monitor.height = static_cast<std::uint16_t>(height);
    monitor.width_in_millimeters = static_cast<std::uint32_t>(width / 4);
    monitor.height_in_millimeters = static_cast<std::uint32_t>(height / 4);
    // xcb_send_request uses the two entries before the pointer it is given for itself, so the
    // request's own two parts start at index 2.
    iovec parts[4];
    parts[2] = {&header, sizeof header};
    parts[3] = {&monitor, sizeof monitor};
    xcb_protocol_request_t request{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    const xcb_void_cookie_t cookie{xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request)};
    // Waits until the server has dealt with the request, so the monitor is in place when the
    // function returns. A null result means success.
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    EXPECT_FALSE(error) << name << " not set: error " << (error ? int(error->error_code) : 0);
    std::free(error);
}

TEST(ScreenListTest, MonitorsArePrimaryFirstWithTheirOwnScale) {
    TestDesktop desktop("2560x1440x24");
    ASSERT_TRUE(desktop.ready());
    setMonitor(desktop, "LEFT", 0, 0, 1280, 1440, false);
    setMonitor(desktop, "RIGHT", 1280, 0, 1280, 1440, true);
    // Only LEFT gets factor 2, so its 1280 x 1440 pixels measure 640 x 720 points, while RIGHT has
    // as many points as pixels.
    const auto capture = captureOn(desktop, [](const std::string& name, int) { return name == "LEFT" ? 2.0 : 1.0; });
    ASSERT_TRUE(capture);
    const std::vector<ScreenInfo>& screens = capture->screens();
    ASSERT_GE(screens.size(), 2u);
    EXPECT_EQ(screens[0].name, "RIGHT");
    EXPECT_EQ(screens[0].frame.x, 1280);
    EXPECT_EQ(screens[0].frame.width, 1280);
    // LEFT is looked up by name because only the primary monitor's place in the list is fixed by
    // this test.
    const auto left = std::find_if(screens.begin(), screens.end(), [](const ScreenInfo& s) { return s.name == "LEFT"; });
    ASSERT_NE(left, screens.end());
    EXPECT_EQ(left->frame.width, 640);
    EXPECT_EQ(left->frame.height, 720);
    // The height is in points: RIGHT gives 1440 and LEFT only 720. One screen with a factor above
    // 1 is enough for the display to count as high-density.
    EXPECT_EQ(capture->maxScreenHeight(), 1440);
    EXPECT_TRUE(capture->displayIsRetina());

    desktop.openWindow({.x = 1300, .y = 20, .width = 100, .height = 100, .rgb = 0x00ff00, .pid = 0});
    CaptureBuffer buffer;
    capture->getTheBitmap({.whichScreen = 0}, {}, buffer);
    EXPECT_EQ(buffer.width, 1280);
    EXPECT_EQ(buffer.height, 1440);
    // The window starts at x = 1300 on the desktop and the monitor at 1280, so the window's
    // top-left pixel lies at (20, 20) in the buffer.
    EXPECT_EQ(rgbAt(buffer.pixels.get(), 1280, 20, 0 + 20), 0x00ff00u) << "the second monitor's pixels";
}

TEST(ScreenListTest, HighDensityScreenFromQtScaleFactorsIsMeasuredInPoints) {
    TestDesktop desktop("2880x1800x24");
    ASSERT_TRUE(desktop.ready());
    ::setenv("QT_SCREEN_SCALE_FACTORS", "2", 1);
    // The variable has to be set before the capture is created; the sizes below still follow its
    // factor after it is removed.
    const auto capture = captureOn(desktop, &qtScreenScale);
    ::unsetenv("QT_SCREEN_SCALE_FACTORS");
    ASSERT_TRUE(capture);
    ASSERT_EQ(capture->screens().size(), 1u);
    EXPECT_EQ(capture->screens()[0].frame.width, 1440);
    EXPECT_EQ(capture->screens()[0].frame.height, 900);
    EXPECT_EQ(capture->maxScreenHeight(), 900);
    EXPECT_TRUE(capture->displayIsRetina());

    CaptureBuffer buffer;
    capture->getTheBitmap({}, {}, buffer);
    EXPECT_EQ(buffer.width, 2880);
    EXPECT_EQ(buffer.height, 1800);
    // 1920 x 1080 points from the screen's top-left: more than the screen holds, black past it.
    capture->getTheBitmap({.scalingMode = kScaling1920x1080}, {}, buffer);
    EXPECT_EQ(buffer.width, 3840);
    EXPECT_EQ(buffer.height, 2160);
    // The screen ends at pixel 2880 x 1800, so the last pixel of the 3840 x 2160 buffer lies
    // outside it. The buffer is the one used before, so old contents must not show through either.
    EXPECT_EQ(rgbAt(buffer.pixels.get(), 3840, 3839, 2159), 0u);

    // A crop area in points becomes twice as many pixels.
    capture->getTheBitmap({.cropWindow = true, .cropArea = {100, 50, 640, 360}}, {}, buffer);
    EXPECT_EQ(buffer.width, 1280);
    EXPECT_EQ(buffer.height, 720);
}

TEST(ScreenListTest, ScaleFactorsByNameOrIndex) {
    ::setenv("QT_SCREEN_SCALE_FACTORS", "HDMI-1=1.5;DP-2=2", 1);
    // A named entry wins over the position: DP-2 is second in the list but is asked for with index
    // 0. A screen that no entry names gets 1.0.
    EXPECT_EQ(qtScreenScale("DP-2", 0), 2.0);
    EXPECT_EQ(qtScreenScale("HDMI-1", 1), 1.5);
    EXPECT_EQ(qtScreenScale("eDP-1", 2), 1.0);
    ::setenv("QT_SCREEN_SCALE_FACTORS", "1;2", 1);
    // Without names the entries are taken by index, so the screen's name plays no part.
    EXPECT_EQ(qtScreenScale("any", 1), 2.0);
    ::setenv("QT_SCALE_FACTOR", "1.25", 1);
    // The list is still "1;2", so screen 0 has a factor of 1 of its own and the overall 1.25 comes
    // out unchanged.
    EXPECT_EQ(qtScreenScale("any", 0), 1.25);
    ::unsetenv("QT_SCALE_FACTOR");
    ::unsetenv("QT_SCREEN_SCALE_FACTORS");
}

}  // namespace
}  // namespace screenfeed::test
