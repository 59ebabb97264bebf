// Desktop spaces on X11: the EWMH current desktop (_NET_CURRENT_DESKTOP on the root) against a
// window's own (_NET_WM_DESKTOP, 0xFFFFFFFF on every desktop), and a watcher that follows
// changes of the current desktop through property events on the root.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/x11/xcb_connection.h"

namespace screenfeed::x11 {

// Nothing when the window manager keeps no desktops.
std::optional<std::uint32_t> currentDesktop(const XcbConnection& connection);

// Whether a window whose _NET_WM_DESKTOP values are `window_desktop` shows on `current`: also when
// either is unknown.
bool onDesktop(const std::vector<std::uint32_t>& window_desktop, std::optional<std::uint32_t> current);

// Whether every one of `windows` shows on the current desktop.
bool windowsOnCurrentDesktop(const XcbConnection& connection, const std::vector<std::uint32_t>& windows);

class DesktopWatcher {
public:
    // Watches on a connection of its own to `display`; `changed` runs on the watcher's thread.
    DesktopWatcher(const std::string& display, std::function<void()> changed);
    ~DesktopWatcher();  // stops and joins the thread
    DesktopWatcher(const DesktopWatcher&) = delete;
    DesktopWatcher& operator=(const DesktopWatcher&) = delete;

private:
    void run();

    XcbConnection connection_;
    std::function<void()> changed_;
    int wake_fd_ = -1;
    std::thread thread_;
};

}  // namespace screenfeed::x11
