// The operations a desktop capture backend offers: the screens, the raw window list, the pointer,
// and images of an area of the desktop or of one window. The X11 backend (XCB: MIT-SHM, Composite,
// EWMH, RandR) implements them; a PipeWire screen-cast portal backend can stand behind the same
// table for Wayland.
//
// Threading: every operation except watchActiveSpace's callback is called on one thread, the
// UI thread of the engine (ScreenCapture forwards to it). Images returned stay valid until the
// next grab on the same backend. The backend works in pixels of the desktop (X root
// coordinates); points are the caller's business.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/capture_types.h"

namespace screenfeed {

// An image the backend owns: rows of 32-bit B, G, R, A pixels with `bytesPerRow` bytes each.
struct BackendImage {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    bool opaque = false;  // the alpha bytes are undefined and stand for 255
};

// One window of the desktop as the window system describes it, before any choice is made.
// Fields the window system does not give are absent.
struct WindowRecord {
    bool onScreen = false;                 // mapped and on the current desktop
    std::optional<std::string> ownerName;  // the application's name
    std::optional<std::int64_t> ownerPid;  // as the window states it; may not fit 32 bits
    bool ownerRunning = false;             // the process exists and the window is a managed top-level
    std::optional<std::string> name;
    std::optional<PixelRect> bounds;       // client area in root pixels
    std::optional<std::int32_t> layer;
    std::optional<std::uint32_t> windowNumber;
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    // The screens, primary first, with their scale; never empty while the display is there.
    virtual std::vector<ScreenInfo> screens() = 0;

    // The managed on-screen windows front to back, desktop elements left out.
    virtual std::vector<WindowRecord> windowList() = 0;

    // The pointer in root pixels, or nothing when it is on another X screen.
    virtual std::optional<std::pair<int, int>> pointerPosition() = 0;

    // The desktop inside `area` (root pixels) as the user sees it, except that the windows in
    // `excluded` (the program's own windows) and what is above them are left out: what lies
    // under them shows instead. Nothing when the area cannot be read.
    virtual std::optional<BackendImage> grabArea(const PixelRect& area, std::span<const std::uint32_t> excluded) = 0;

    // Window `window`'s own content, also where other windows cover it, placed at the top-left of
    // a width x height image; what lies past the window is transparent black. Nothing when the
    // window has gone or is not mapped.
    virtual std::optional<BackendImage> grabWindow(std::uint32_t window, int width, int height) = 0;

    // Whether every one of `windows` is on the active desktop (true when there are none, or the
    // desktop has a single space).
    virtual bool onActiveSpace(std::span<const std::uint32_t> windows) = 0;

    // `changed` runs on a thread of the backend whenever the active desktop changes, until the
    // backend ends; it must post its work to the UI thread and return at once.
    virtual void watchActiveSpace(std::function<void()> changed) = 0;
};

}  // namespace screenfeed
