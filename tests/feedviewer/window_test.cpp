// The monitor's window on a private X server, receiving a real source on loopback: it connects
// by its rvx:// command, shows the bars, hands a second start's command to the running window,
// copies the source's command for other programs, goes full screen and back, and, closed by the
// user or ended with the session, closes its receiver and saves its settings.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

#include "core/rvx_command.h"
#include "monitor_fixture.h"
#include "virtual_display.h"

namespace {

using namespace feedviewer;

constexpr int kGenerous_ms = 60'000;
constexpr int kScreenWidth = 1280, kScreenHeight = 1024;  // VirtualDisplay's screen

enum class Bar { None, Yellow, Cyan, Green, Magenta, Red, Blue };

Bar classify(int r, int g, int b) {
    const bool R = r > 140, G = g > 140, B = b > 140;
    const bool r0 = r < 80, g0 = g < 80, b0 = b < 80;
    if (R && G && b0) return Bar::Yellow;
    if (r0 && G && B) return Bar::Cyan;
    if (r0 && G && b0) return Bar::Green;
    if (R && g0 && B) return Bar::Magenta;
    if (R && g0 && b0) return Bar::Red;
    if (r0 && g0 && B) return Bar::Blue;
    return Bar::None;
}

class Screenshot {
public:
    explicit Screenshot(const std::string& display, const std::string& folder) {
        const std::string file = folder + "/screen.rgb";
        rvx::test::ChildProcess capture({"/usr/bin/import", "-display", display, "-window", "root", "-depth", "8",
                                         "rgb:" + file});
        if (capture.wait(30'000) != 0) return;
        std::ifstream in(file, std::ios::binary);
        pixels_.assign(std::istreambuf_iterator<char>(in), {});
    }
    bool valid() const { return pixels_.size() == static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 3; }
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * kScreenWidth + x) * 3;
        return {static_cast<unsigned char>(pixels_[i]), static_cast<unsigned char>(pixels_[i + 1]),
                static_cast<unsigned char>(pixels_[i + 2])};
    }
    // Whether the level meters in the control panel under the picture light up.
    bool showsMeterLevels() const {
        if (!valid()) return false;
        for (int y = 575; y < 700; ++y)
            for (int x = 0; x < 1000; ++x) {
                const auto p = at(x, y);
                if (p[1] > 150 && p[0] < 120 && p[2] > 30 && p[2] < 130 && p[1] - p[0] > 60) return true;  // meter green, not the bars
            }
        return false;
    }
    // Whether the menu bar and the control panel are on the screen: rows of their light grey
    // (the bars' greys are darker or brighter).
    bool showsMenuAndControlPanel() const {
        if (!valid()) return false;
        int greyRows = 0;
        for (int y = 0; y < 700; ++y) {
            int grey = 0;
            for (int x = 0; x < kScreenWidth; ++x) {
                const auto p = at(x, y);
                if (p[0] == p[1] && p[1] == p[2] && p[0] >= 230 && p[0] <= 245) ++grey;
            }
            if (grey >= 300) ++greyRows;
        }
        return greyRows >= 20;
    }
    // Whether some row shows the colour bars from yellow to blue, left to right.
    bool showsBars() const {
        if (!valid()) return false;
        const std::vector<Bar> expected = {Bar::Yellow, Bar::Cyan, Bar::Green, Bar::Magenta, Bar::Red, Bar::Blue};
        for (int y = 30; y < 700; y += 40) {
            std::vector<Bar> seen;
            for (int x = 0; x < kScreenWidth; x += 2) {
                const auto p = at(x, y);
                const Bar bar = classify(p[0], p[1], p[2]);
                if (bar != Bar::None && (seen.empty() || seen.back() != bar)) seen.push_back(bar);
            }
            if (seen == expected) return true;
        }
        return false;
    }

private:
    std::vector<char> pixels_;
};

class MonitorWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(display.name().empty()) << "Xvfb did not start"; }

    std::unique_ptr<rvx::test::ChildProcess> startMonitor(const std::string& command) {
        std::vector<std::string> env = folders.environment();
        env.insert(env.end(), {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb", "RVX_AUDIO_BACKEND=dummy"});
        return std::make_unique<rvx::test::ChildProcess>(
            std::vector<std::string>{rvx::test::buildPath("bin/feedviewer"), command}, env);
    }

    // A key typed on the display's keyboard; it goes to the window under the pointer.
    void type(const std::string& key) const {
        rvx::test::ChildProcess xdotool({"/usr/bin/xdotool", "key", key}, {"DISPLAY=" + display.name()});
        EXPECT_EQ(xdotool.wait(30'000), 0) << xdotool.output();
    }

    // Screenshots until one satisfies `wanted`, for up to 30 s.
    bool screenShows(const std::function<bool(const Screenshot&)>& wanted) const {
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (wanted(Screenshot(display.name(), folders.root()))) return true;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return false;
    }

    // Screenshots until the bars and lit level meters have both been seen, for up to 30 s.
    void expectBarsAndSound() const {
        bool bars = false, meters = false;
        for (int attempt = 0; attempt < 30 && !(bars && meters); ++attempt) {
            const Screenshot screen(display.name(), folders.root());
            bars = bars || screen.showsBars();
            meters = meters || screen.showsMeterLevels();
            if (!(bars && meters)) std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        EXPECT_TRUE(bars) << "no colour bars on the screen";
        EXPECT_TRUE(meters) << "the level meters show no sound";
    }

    // The end of the program as the user sees it: status 0, the receiver closed, the settings kept.
    void expectCleanEnd(rvx::test::ChildProcess& monitor) const {
        EXPECT_EQ(monitor.wait(kGenerous_ms), 0) << monitor.output();
        EXPECT_NE(monitor.output().find("session ended: "), std::string::npos) << monitor.output();
        std::ifstream settings(folders.home() + "/.config/rvx-tools/Feedviewer.conf");
        std::stringstream text;
        text << settings.rdbuf();
        EXPECT_NE(text.str().find("tallyPreview=1"), std::string::npos) << text.str();
        EXPECT_NE(text.str().find("servoSpeed=12"), std::string::npos) << text.str();
    }

    VirtualDisplay display;
    PrivateFolders folders;
};

TEST_F(MonitorWindow, ConnectsByItsCommandShowsTheBarsAndForwardsASecondStart) {
    const std::string first = uniqueChannel("Bars"), second = uniqueChannel("Other");
    auto sourceA = startTestSource(folders, first, {"--size", "640x360", "--rate", "25/1", "--fourcc", "UYVY"});
    auto sourceB = startTestSource(folders, second, {"--size", "320x180", "--rate", "25/1"});
    auto monitor = startMonitor(rvxCommandForSource(localSourceName(first)));
    ASSERT_TRUE(monitor->waitForLine("RVXlib_recv_create_v2 - STOP", kGenerous_ms)) << monitor->output();
    EXPECT_TRUE(monitor->waitForLine("AUDIO STREAM = 2 Channels", kGenerous_ms)) << monitor->output();
    EXPECT_TRUE(sourceA->waitForLine("rvx_product", kGenerous_ms));

    expectBarsAndSound();

    // A second start hands its command over and ends; the running monitor switches.
    auto secondStart = startMonitor(rvxCommandForSource(localSourceName(second)));
    EXPECT_EQ(secondStart->wait(kGenerous_ms), 0) << secondStart->output();
    EXPECT_TRUE(monitor->waitForLine("rvx command = rvx://name=", kGenerous_ms)) << monitor->output();
    EXPECT_TRUE(sourceB->waitForLine("rvx_product", kGenerous_ms)) << monitor->output();

    // The desktop session's end (SIGTERM, as at logout) quits like the Quit command.
    monitor->signal(SIGTERM);
    expectCleanEnd(*monitor);
}

TEST_F(MonitorWindow, ShowsPatternfeedsBarsAndToneCopiesItsCommandGoesFullScreenAndEndsWhenClosed) {
    auto patternfeed = std::make_unique<rvx::test::ChildProcess>(
        std::vector<std::string>{rvx::test::buildPath("bin/patternfeed"), "--no-window", "--pattern", "bars", "--size",
                                 "720", "--rate", "25", "--audio", "tone", "--level", "-6"},
        folders.environment());
    auto monitor = startMonitor(rvxCommandForSource(localSourceName("Patternfeed")));
    ASSERT_TRUE(monitor->waitForLine("RVXlib_recv_create_v2 - STOP", kGenerous_ms)) << monitor->output();
    EXPECT_TRUE(monitor->waitForLine("AUDIO STREAM = 2 Channels", kGenerous_ms)) << monitor->output();
    expectBarsAndSound();

    // Ctrl+Shift+C copies the command that opens the source, for any program to paste.
    type("ctrl+shift+c");
    std::string pasted;
    waitFor([&] { return !(pasted = display.clipboardText(5)).empty(); }, kGenerous_ms);
    EXPECT_EQ(pasted, "rvx://name=" + hostName() + "%20(Patternfeed)");

    // F11 leaves the picture alone on the screen (this display has no window manager to enlarge
    // the window: the menu bar and the control panel go, the picture takes their place); Escape
    // brings them back.
    type("F11");
    EXPECT_TRUE(screenShows([](const Screenshot& s) { return s.showsBars() && !s.showsMenuAndControlPanel(); }))
        << "the menu bar or the control panel stayed in full screen";
    type("Escape");
    EXPECT_TRUE(screenShows([](const Screenshot& s) { return s.showsBars() && s.showsMenuAndControlPanel(); }))
        << "the menu bar and the control panel did not come back";

    // The user closes the window, which names the source it shows.
    ASSERT_TRUE(display.closeWindowTitled("Feedviewer - " + localSourceName("Patternfeed"), 60)) << monitor->output();
    expectCleanEnd(*monitor);
}

}  // namespace
