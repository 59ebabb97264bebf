// The capture backend for X11 desktops, over XCB: RandR screens, the EWMH window list, MIT-SHM
// images of the root window, Composite pixmaps for single windows and for what lies under the
// program's own windows, QueryPointer for the pointer and the EWMH current desktop for spaces.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "capture/capture_backend.h"

namespace screenfeed {

// A screen's scale from its monitor name and index in the list (primary first).
using ScreenScale = std::function<double(const std::string& name, int index)>;

// Connects to `display` (the DISPLAY variable when empty). Nothing, after writing the reason into
// `error`, when there is no X server or it lacks MIT-SHM or Composite.
std::unique_ptr<CaptureBackend> createX11CaptureBackend(const std::string& display, ScreenScale scale,
                                                        std::string& error);

}  // namespace screenfeed
