// A private X desktop for capture tests: Xvfb of a given size with openbox managing it, and test
// windows of one colour each whose place, size, application name, process and layer are known.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "virtual_display.h"

namespace screenfeed::test {

struct WindowPlan {
    int x = 0, y = 0, width = 200, height = 150;
    std::uint32_t rgb = 0xff0000;  // 0xRRGGBB
    std::string application = "Tester";  // WM_CLASS's class
    std::string name = "test window";
    int pid = 0;  // _NET_WM_PID; 0 leaves it out
    bool above = false;
    bool below = false;
};

class TestDesktop {
public:
    explicit TestDesktop(const std::string& screen = "1920x1200x24");
    ~TestDesktop();

    // True when Xvfb runs and openbox manages it.
    bool ready() const { return ready_; }
    const std::string& display() const { return display_.name(); }
    xcb_connection_t* connection() const { return connection_; }

    // Opens an undecorated window as `plan` says and waits until the window manager has mapped it
    // where it was asked to be; 0 when it did not appear.
    xcb_window_t openWindow(const WindowPlan& plan);
    void closeWindow(xcb_window_t window);
    void raise(xcb_window_t window);
    void warpPointer(int x, int y);
    // Asks the window manager to show desktop `desktop` and waits until it does.
    bool switchToDesktop(std::uint32_t desktop);
    // Puts `window` on desktop `desktop` (0xFFFFFFFF: all) through the window manager.
    void moveToDesktop(xcb_window_t window, std::uint32_t desktop);
    // The window's client area in root coordinates.
    std::vector<int> rootGeometry(xcb_window_t window) const;
    // A process that stands for an application's owner while it runs.
    std::unique_ptr<rvx::test::ChildProcess> startOwnerProcess() const;

    xcb_atom_t atom(const char* name) const;

private:
    bool isManagedAndViewable(xcb_window_t window) const;
    void sendToWindowManager(xcb_window_t window, xcb_atom_t type, std::vector<std::uint32_t> data);

    VirtualDisplay display_;
    std::unique_ptr<rvx::test::ChildProcess> window_manager_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    bool ready_ = false;
};

// Reads a BGRA pixel of a picture with rows of `width` pixels, as 0xRRGGBB.
std::uint32_t rgbAt(const std::uint8_t* pixels, int width, int x, int y);
std::uint8_t alphaAt(const std::uint8_t* pixels, int width, int x, int y);

}  // namespace screenfeed::test
