// Screenfeed's capture: one picture per pass of a screen, an area of it or one application's
// window, with the pointer drawn in on request; the screen list and the application list the user
// chooses from. The engine builds one over a backend and keeps it for the program's life.
//
// Threading: every member runs on the UI thread, the one that runs the capture pass. The pass
// writes the CaptureBuffer under its lock and only for the copy-out, so the hand-off may read it
// from the display-tick thread under the same lock. prescaleToUYVY (prescale.h) is free to run
// on any thread.
//
// The program's own windows (its main window and the crop frame) never appear in a capture. The
// crop frame is drawn outside the area it marks, so a crop capture never meets it; wherever an
// own window overlaps a captured area anyway, the backend composes the windows under it from
// their Composite pixmaps instead (see x11/own_window_composer.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "capture/capture_backend.h"
#include "capture/capture_types.h"
#include "capture/pointer_overlay.h"

namespace screenfeed {

class ScreenCapture {
public:
    ScreenCapture(std::unique_ptr<CaptureBackend> backend, PointerOverlay overlay);

    // Reads the screen list again (start-up, and whenever the engine wants it fresh) and keeps it
    // for the passes that follow.
    const std::vector<ScreenInfo>& refreshScreens();
    const std::vector<ScreenInfo>& screens() const { return screens_; }
    // The greatest screen height in points, truncated.
    int maxScreenHeight() const;
    // True when some screen's scale is not 1.0 (the largest scale, as a float, compared with 1.0).
    bool displayIsRetina() const;

    // The application list: applications with on-screen windows, front to back, own windows
    // and duplicate names left out.
    std::vector<ApplicationEntry> buildApplicationList();

    // The program's own top-level windows (X window ids), never captured and never listed.
    void setOwnWindows(std::vector<std::uint32_t> windows) { own_windows_ = std::move(windows); }

    // One capture pass as `request` says, application mode choosing from `applications`. A new
    // picture replaces the one in `buffer` (allocated here on the first pass); a pass that finds
    // nothing to capture leaves the buffer and its size as they were. True when a picture was
    // copied in.
    bool getTheBitmap(const CaptureRequest& request, const std::vector<ApplicationEntry>& applications,
                      CaptureBuffer& buffer);

    // Whether the program's own windows are on the active desktop; fullScreenSpaceActive is the
    // opposite of this.
    bool ownWindowsOnActiveSpace();
    // `changed` runs on the backend's watcher thread when the active desktop changes; it posts
    // to the UI thread (which then asks ownWindowsOnActiveSpace and rebuilds the list).
    void watchActiveSpace(std::function<void()> changed);

private:
    std::unique_ptr<CaptureBackend> backend_;
    PointerOverlay overlay_;
    std::vector<ScreenInfo> screens_;
    std::vector<std::uint32_t> own_windows_;
};

}  // namespace screenfeed
