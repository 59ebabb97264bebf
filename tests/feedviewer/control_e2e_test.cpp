// KVM and camera control end to end, on a private Xvfb display between real processes: clicks,
// wheel and keys typed into the video view (xdotool) reach `patternfeed --no-window` as KVM
// messages; the camera-control window's controls and keys, and a replayed joystick and 3D-mouse
// session, reach an `rvxprobe send` camera as camera-control elements in order, repeated no
// faster than their intervals allow. A virtual joystick made through /dev/uhid drives the hidraw
// backend where the machine has uhid.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "core/rvx_command.h"
#include "monitor_fixture.h"
#include "virtual_display.h"

namespace {

using namespace feedviewer;
using rvx::test::ChildProcess;

constexpr int kGenerous_ms = 60'000;
constexpr const char* kPtzCapabilities = "<rvx_capabilities krv_ptz=\"true\"/>";

struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// The camera-control elements a source printed, in arrival order.
std::vector<std::string> ptzElements(const std::string& output) {
    std::vector<std::string> out;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("<rvx_ptz_");
        if (line.find("Received meta-data") != std::string::npos && at != std::string::npos) out.push_back(line.substr(at));
    }
    return out;
}

std::size_t countContaining(const std::vector<std::string>& elements, const std::string& text) {
    std::size_t n = 0;
    for (const auto& e : elements) n += e.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// Each wanted text is found in an element after the one that matched the text before it.
void expectInOrder(const std::vector<std::string>& elements, const std::vector<std::string>& wanted) {
    std::size_t next = 0;
    for (const std::string& text : wanted) {
        while (next < elements.size() && elements[next].find(text) == std::string::npos) ++next;
        ASSERT_LT(next, elements.size()) << "missing, or out of order: " << text;
        ++next;
    }
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

class ControlEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(display.name().empty()) << "Xvfb did not start"; }

    std::unique_ptr<ChildProcess> startMonitor(std::vector<std::string> arguments) {
        std::vector<std::string> env = folders.environment();
        env.insert(env.end(), {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb", "RVX_AUDIO_BACKEND=dummy"});
        arguments.insert(arguments.begin(), rvx::test::buildPath("bin/feedviewer"));
        return std::make_unique<ChildProcess>(arguments, env);
    }

    // xdotool with its arguments on the test's display; its output.
    std::string xdotool(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "/usr/bin/xdotool");
        ChildProcess run(arguments, {"DISPLAY=" + display.name()});
        EXPECT_EQ(run.wait(30'000), 0) << run.output();
        return run.output();
    }

    // The visible window whose title matches `pattern`, once it is on the screen.
    std::optional<WindowGeometry> window(const std::string& pattern, std::string* id = nullptr) const {
        for (int attempt = 0; attempt < 300; ++attempt) {
            ChildProcess search({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", pattern},
                                {"DISPLAY=" + display.name()});
            search.wait(30'000);
            std::istringstream ids(search.output());
            std::string first;
            if (ids >> first) {
                if (id != nullptr) *id = first;
                WindowGeometry g;
                std::istringstream shell(xdotool({"getwindowgeometry", "--shell", first}));
                std::string line;
                while (std::getline(shell, line)) {
                    const auto value = [&](const char* key) { return std::atoi(line.c_str() + std::strlen(key)); };
                    if (line.rfind("X=", 0) == 0) g.x = value("X=");
                    if (line.rfind("Y=", 0) == 0) g.y = value("Y=");
                    if (line.rfind("WIDTH=", 0) == 0) g.width = value("WIDTH=");
                    if (line.rfind("HEIGHT=", 0) == 0) g.height = value("HEIGHT=");
                }
                return g;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::nullopt;
    }

    static std::string at(int value) { return std::to_string(value); }

    VirtualDisplay display;
    PrivateFolders folders;
};

// The main window: a 960 x 540 picture under the menu bar, the 85-point control strip below.
struct MainWindowLayout {
    explicit MainWindowLayout(const WindowGeometry& g) : viewLeft(g.x), viewTop(g.y + g.height - 85 - 540) {}
    int viewLeft, viewTop;
};

TEST_F(ControlEndToEnd, KvmClicksWheelAndKeysInTheVideoViewReachPatternfeed) {
    auto patternfeed = std::make_unique<ChildProcess>(
        std::vector<std::string>{rvx::test::buildPath("bin/patternfeed"), "--no-window", "--pattern", "bars", "--size",
                                 "720", "--rate", "25"},
        folders.environment());
    auto monitor = startMonitor({rvxCommandForSource(localSourceName("Patternfeed"))});
    ASSERT_TRUE(monitor->waitForLine("RVXlib_frame_type_status_change.", kGenerous_ms)) << monitor->output();
    const auto main = window("^Feedviewer");
    ASSERT_TRUE(main);
    const MainWindowLayout layout(*main);

    // Clicks on the picture while KVM is off send nothing; then the switch's key turns it on.
    xdotool({"mousemove", at(layout.viewLeft + 100), at(layout.viewTop + 100), "click", "1"});
    xdotool({"key", "ctrl+shift+k"});
    ASSERT_TRUE(monitor->waitForLine("kvmControlActive = 1", kGenerous_ms)) << monitor->output();

    // The first movement measures the view; the next one sends the pointer at the centre.
    const int centreX = layout.viewLeft + 480, centreY = layout.viewTop + 270;
    xdotool({"mousemove", at(centreX - 20), at(centreY - 20), "sleep", "0.3", "mousemove", at(centreX), at(centreY),
             "sleep", "0.3"});
    ASSERT_TRUE(patternfeed->waitForLine("KVM MSG: Cursor Position  0.50000,0.50000 vis=1", kGenerous_ms))
        << patternfeed->output();

    xdotool({"click", "1", "click", "3", "click", "2", "click", "4", "click", "5", "type", "a"});
    xdotool({"key", "shift+Return", "F1", "Tab"});
    const std::vector<std::string> expected = {
        "KVM MSG: Mouse Click type 4 ",
        "KVM MSG: Mouse Click type 7 ",
        "KVM MSG: Mouse Click type 6 ",
        "KVM MSG: Mouse Click type 9 ",
        "KVM MSG: Mouse Wheel Y 120.0 ",
        "KVM MSG: Mouse Wheel Y -120.0 ",
        "KVM MSG: Keyboard code=0x61 keyDown=1 dataLength=9",
        "KVM MSG: Keyboard code=0x61 keyDown=0 dataLength=9",
        "KVM MSG: Keyboard code=0xffe1 keyDown=1 dataLength=9",
        "KVM MSG: Keyboard code=0xff0d keyDown=1 dataLength=9",
        "KVM MSG: Keyboard code=0xffe1 keyDown=0 dataLength=9",  // xdotool lets go of Shift first
        "KVM MSG: Keyboard code=0xff0d keyDown=0 dataLength=9",
        "KVM MSG: Keyboard code=0xffbe keyDown=1 dataLength=9",
        "KVM MSG: Keyboard code=0xffbe keyDown=0 dataLength=9",
        "KVM MSG: Keyboard code=0xff09 keyDown=1 dataLength=9",
        "KVM MSG: Keyboard code=0xff09 keyDown=0 dataLength=9",
    };
    ASSERT_TRUE(patternfeed->waitForLine(expected.back(), kGenerous_ms)) << patternfeed->output();
    std::vector<std::string> seen;
    std::istringstream lines(patternfeed->output());
    std::string line;
    bool afterCentre = false;
    while (std::getline(lines, line)) {
        if (line.find("Cursor Position  0.50000,0.50000") != std::string::npos) afterCentre = true;
        else if (afterCentre && line.rfind("KVM MSG:", 0) == 0) seen.push_back(line);
    }
    EXPECT_EQ(joined(seen), joined(expected)) << "the middle button sends nothing; nothing else arrives";

    // Switched off by its key (which the source never sees), the picture's clicks go nowhere again.
    xdotool({"key", "ctrl+shift+k"});
    ASSERT_TRUE(monitor->waitForLine("kvmControlActive = 0", kGenerous_ms)) << monitor->output();
    // The switch's modifiers reached the source as they went down; ending KVM lets go of them.
    EXPECT_TRUE(patternfeed->waitForLine("KVM MSG: Keyboard code=0xffe3 keyDown=0", kGenerous_ms)) << patternfeed->output();
    EXPECT_TRUE(patternfeed->waitForLine("KVM MSG: Keyboard code=0xffe1 keyDown=0", kGenerous_ms)) << patternfeed->output();
    xdotool({"mousemove", at(centreX), at(centreY), "click", "1", "sleep", "1"});
    xdotool({"mousemove", at(centreX + 30), at(centreY), "sleep", "1"});
    EXPECT_FALSE(patternfeed->waitForLine("KVM MSG:", 2000)) << patternfeed->output();
}

// The camera-control window's items, from its top-left corner.
struct PtzWindowLayout {
    explicit PtzWindowLayout(const WindowGeometry& g) : x(g.x), y(g.y) {}
    int knobX() const { return x + 85; }
    int knobY() const { return y + 85; }
    int storeX() const { return x + 198; }
    int storeY() const { return y + 286; }
    int presetX(int n) const { return x + 10 + ((n - 1) % 3) * 74 + 34; }
    int presetY(int n) const { return y + 306 + ((n - 1) / 3) * 30 + 13; }
    int autoX() const { return x + 38; }
    int autoY() const { return y + 286; }
    int x, y;
};

TEST_F(ControlEndToEnd, CameraControlWindowAndItsKeysReachTheCamera) {
    const std::string channel = uniqueChannel("Camera");
    auto camera = startTestSource(folders, channel, {"--size", "640x360", "--rate", "25/1", "--capabilities", kPtzCapabilities});
    auto monitor = startMonitor({rvxCommandForSource(localSourceName(channel))});
    ASSERT_TRUE(monitor->waitForLine("ptzEnabled = 1", kGenerous_ms)) << monitor->output();
    std::string id;
    const auto ptz = window("^Camera Control$", &id);
    ASSERT_TRUE(ptz) << "the camera-control window did not open";
    const PtzWindowLayout w(*ptz);

    // The knob held fully right for a second, then let go.
    xdotool({"mousemove", at(w.knobX()), at(w.knobY()), "mousedown", "1", "mousemove", at(w.knobX() + 20), at(w.knobY()),
             "mousemove", at(w.knobX() + 40), at(w.knobY()), "sleep", "1", "mouseup", "1", "sleep", "0.3"});
    // Store preset 3, recall it.
    xdotool({"mousemove", at(w.storeX()), at(w.storeY()), "click", "1", "mousemove", at(w.presetX(3)), at(w.presetY(3)),
             "click", "1", "sleep", "0.2", "click", "1", "sleep", "0.2"});
    // Keys: keypad 5 recalls, Alt with it stores, F auto focus, Page Up focus +10, keypad + zooms
    // while held, the up arrow tilts while held.
    xdotool({"windowfocus", "--sync", id});
    xdotool({"key", "KP_5", "alt+KP_5", "f", "Prior", "sleep", "0.2", "keydown", "KP_Add", "sleep", "0.3", "keyup", "KP_Add",
             "sleep", "0.2", "keydown", "Up", "sleep", "0.6", "keyup", "Up", "sleep", "0.3"});
    xdotool({"mousemove", at(w.autoX()), at(w.autoY()), "click", "1"});
    ASSERT_TRUE(camera->waitForLine("rvx_ptz_focus mode=\"auto\"", kGenerous_ms));
    ASSERT_TRUE(camera->waitForLine("rvx_ptz_focus mode=\"auto\"", kGenerous_ms)) << camera->output();

    const auto elements = ptzElements(camera->output());
    SCOPED_TRACE(joined(elements));
    const std::string fullRight = "<rvx_ptz_pan_tilt_speed pan_speed=\"-0.320000\" tilt_speed=\"0.000000\"/>";
    const std::string stop = "<rvx_ptz_pan_tilt_speed pan_speed=\"0.000000\" tilt_speed=\"0.000000\"/>";
    const std::string zoomStop = "<rvx_ptz_zoom_speed zoom_speed=\"0.000000\"/>";
    expectInOrder(elements, {fullRight, zoomStop, stop, stop, "<rvx_ptz_store_preset index=\"2\"/>",
                             "<rvx_ptz_recall_preset index=\"2\" speed=\"1.000000\"/>",
                             "<rvx_ptz_recall_preset index=\"4\" speed=\"1.000000\"/>", "<rvx_ptz_store_preset index=\"4\"/>",
                             "<rvx_ptz_focus mode=\"auto\"/>", "<rvx_ptz_focus mode=\"manual\" distance=\"0.510000\"/>",
                             "<rvx_ptz_zoom_speed zoom_speed=\"0.100000\"/>", zoomStop,
                             "<rvx_ptz_pan_tilt_speed pan_speed=\"0.000000\" tilt_speed=\"0.000160\"/>", stop, stop,
                             "<rvx_ptz_focus mode=\"auto\"/>"});
    // Held for a second, the speed is repeated every 50 ms at most, and at least a few times.
    const std::size_t repeats = countContaining(elements, fullRight);
    EXPECT_GE(repeats, 5u);
    EXPECT_LE(repeats, 1.0 / 0.05 + 8) << "repeated faster than every 50 ms";
    // The release's stop is sent twice, back to back.
    for (std::size_t i = 0; i + 2 < elements.size(); ++i) {
        if (elements[i] == zoomStop && i > 0 && elements[i - 1] == fullRight) {
            EXPECT_EQ(elements[i + 1], stop);
            EXPECT_EQ(elements[i + 2], stop);
        }
    }
}

// A joystick (the delivered profile's layout) and a 3D mouse, recorded. Reports start after a
// lead-in that leaves the monitor time to reach the camera.
constexpr double kLeadIn_s = 8.0;

std::string recordedSession() {
    std::ostringstream out;
    const auto line = [&](double t, const char* device, const char* bytes) { out << kLeadIn_s + t << ' ' << device << ' ' << bytes << '\n'; };
    out << "device stick vendor=0x0079 product=0x0006 usage_page=1 usage=4 product=\"Generic USB Joystick\"\n";
    out << "device mouse vendor=0x256f product=0xc635 usage_page=1 usage=8 manufacturer=3Dconnexion product=\"SpaceMouse\"\n";
    line(0.0, "stick", "01 c8 80 80 80 00 00 00");  // pan byte 200
    line(0.5, "stick", "01 80 80 80 80 00 00 00");  // centred
    line(0.7, "stick", "01 80 80 80 80 01 00 00");  // auto focus button
    line(0.8, "stick", "01 80 80 80 80 00 00 00");
    line(0.9, "stick", "01 80 80 80 80 00 01 00");  // recall preset 1
    line(1.0, "stick", "01 80 80 80 80 00 00 00");
    line(1.2, "stick", "01 80 80 80 40 00 00 00");  // zoom stick up: zoom byte 191
    line(1.7, "stick", "01 80 80 80 80 00 00 00");  // back to rest
    line(2.2, "mouse", "02 00 00 00 00 00 01");     // pan 256
    line(2.7, "mouse", "02 00 00 00 00 00 00");     // at rest
    line(3.0, "mouse", "03 03 00");                 // both buttons
    line(3.2, "mouse", "03 00 00");
    return out.str();
}

TEST_F(ControlEndToEnd, AReplayedJoystickAndSpaceMouseSessionReachesTheCamera) {
    const std::string path = folders.root() + "/session.hidreplay";
    {
        std::ofstream file(path);
        file << recordedSession();
    }
    const std::string channel = uniqueChannel("ReplayCamera");
    auto camera = startTestSource(folders, channel, {"--size", "640x360", "--rate", "25/1", "--capabilities", kPtzCapabilities});
    const auto started = std::chrono::steady_clock::now();
    auto monitor = startMonitor({"--hid-replay", path, rvxCommandForSource(localSourceName(channel))});
    ASSERT_TRUE(monitor->waitForLine("ptzEnabled = 1", kGenerous_ms)) << monitor->output();
    if (std::chrono::steady_clock::now() - started > std::chrono::duration<double>(kLeadIn_s - 1))
        GTEST_SKIP() << "the camera took longer to reach than the recording's lead-in";
    // The joystick's preset, then the 3D mouse's auto focus at the end of the recording.
    ASSERT_TRUE(camera->waitForLine("<rvx_ptz_recall_preset index=\"0\"", kGenerous_ms)) << camera->output();
    ASSERT_TRUE(camera->waitForLine("<rvx_ptz_focus mode=\"auto\"", kGenerous_ms)) << camera->output();
    EXPECT_NE(monitor->output().find("hidjoystick device: replay:stick"), std::string::npos) << monitor->output();
    EXPECT_NE(monitor->output().find("SpaceMouse device: replay:mouse"), std::string::npos) << monitor->output();

    const auto elements = ptzElements(camera->output());
    SCOPED_TRACE(joined(elements));
    const std::string stickPan = "<rvx_ptz_pan_tilt_speed pan_speed=\"-0.180000\" tilt_speed=\"0.000000\"/>";
    const std::string stop = "<rvx_ptz_pan_tilt_speed pan_speed=\"0.000000\" tilt_speed=\"0.000000\"/>";
    const std::string zoom = "<rvx_ptz_zoom_speed zoom_speed=\"0.2265";
    expectInOrder(elements, {stickPan, stop, "<rvx_ptz_focus mode=\"auto\"/>",
                             "<rvx_ptz_recall_preset index=\"0\" speed=\"1.000000\"/>", zoom,
                             "<rvx_ptz_zoom_speed zoom_speed=\"0.000000\"/>",
                             "<rvx_ptz_pan_tilt_speed pan_speed=\"-0.160000\" tilt_speed=\"0.000000\"/>", stop,
                             "<rvx_ptz_focus mode=\"auto\"/>"});
    // The stick held for half a second repeats its speed at most every 50 ms; the device zoom
    // held for half a second at most every 30 ms.
    EXPECT_LE(countContaining(elements, stickPan), 0.5 / 0.05 + 3);
    EXPECT_GE(countContaining(elements, zoom), 3u);
    EXPECT_LE(countContaining(elements, zoom), 0.5 / 0.03 + 3);
    EXPECT_EQ(countContaining(elements, "<rvx_ptz_focus mode=\"auto\"/>"), 2u) << "both 3D-mouse buttons: one auto focus";
}

// A virtual joystick through the kernel's uhid: the hidraw backend finds it and reads its
// reports as from a USB device.
class VirtualJoystick {
public:
    VirtualJoystick() {
        fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
        if (fd_ < 0) return;
        // Generic desktop joystick, report id 1: X, Y, Z, Rz and three button bytes.
        static const std::uint8_t descriptor[] = {
            0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x04,
            0x09, 0x30, 0x09, 0x31, 0x09, 0x32, 0x09, 0x35, 0x81, 0x02, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x95,
            0x03, 0x81, 0x02, 0xC0,
        };
        uhid_event event{};
        event.type = UHID_CREATE2;
        std::snprintf(reinterpret_cast<char*>(event.u.create2.name), sizeof event.u.create2.name, "Feedviewer test joystick");
        event.u.create2.rd_size = sizeof descriptor;
        event.u.create2.bus = 0x03;  // USB
        event.u.create2.vendor = 0x1209;
        event.u.create2.product = 0x0001;
        std::memcpy(event.u.create2.rd_data, descriptor, sizeof descriptor);
        created_ = ::write(fd_, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
    }
    ~VirtualJoystick() {
        if (fd_ < 0) return;
        uhid_event event{};
        event.type = UHID_DESTROY;
        (void)!::write(fd_, &event, sizeof event);
        ::close(fd_);
    }
    bool created() const { return created_; }
    void send(std::initializer_list<std::uint8_t> report) {
        uhid_event event{};
        event.type = UHID_INPUT2;
        event.u.input2.size = static_cast<std::uint16_t>(report.size());
        std::copy(report.begin(), report.end(), event.u.input2.data);
        EXPECT_EQ(::write(fd_, &event, sizeof event), static_cast<ssize_t>(sizeof event));
    }

private:
    int fd_ = -1;
    bool created_ = false;
};

TEST_F(ControlEndToEnd, AVirtualUhidJoystickDrivesTheHidrawBackend) {
    if (::access("/dev/uhid", R_OK | W_OK) != 0)
        GTEST_SKIP() << "skipped: /dev/uhid is not on this machine (the kernel's uhid module is not loaded), so no "
                        "virtual HID joystick can be made for the hidraw backend; the replayed session covers the rest";
    VirtualJoystick joystick;
    ASSERT_TRUE(joystick.created());
    const std::string channel = uniqueChannel("UhidCamera");
    auto camera = startTestSource(folders, channel, {"--size", "640x360", "--rate", "25/1", "--capabilities", kPtzCapabilities});
    auto monitor = startMonitor({rvxCommandForSource(localSourceName(channel))});
    ASSERT_TRUE(monitor->waitForLine("ptzEnabled = 1", kGenerous_ms)) << monitor->output();
    ASSERT_TRUE(monitor->waitForLine("hidjoystick device: ", kGenerous_ms)) << monitor->output();
    joystick.send({0x01, 0xc8, 0x80, 0x80, 0x80, 0, 0, 0});
    EXPECT_TRUE(camera->waitForLine("<rvx_ptz_pan_tilt_speed pan_speed=\"-0.180000\"", kGenerous_ms)) << camera->output();
    joystick.send({0x01, 0x80, 0x80, 0x80, 0x80, 1, 0, 0});
    EXPECT_TRUE(camera->waitForLine("<rvx_ptz_focus mode=\"auto\"", kGenerous_ms)) << camera->output();
}

}  // namespace
