// Windows read from their Composite pixmaps. The backend redirects every top-level window of the
// root (automatically: the server still draws the screen), so each one keeps its whole content
// off screen, also where other windows cover it.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/capture_types.h"
#include "capture/x11/shm_image.h"

namespace screenfeed::x11 {

class CompositeWindows {
public:
    CompositeWindows(xcb_connection_t* connection, xcb_window_t root);
    CompositeWindows(const CompositeWindows&) = delete;
    CompositeWindows& operator=(const CompositeWindows&) = delete;

    // Whether the server offers Composite 0.2 (NameWindowPixmap) and took the redirection.
    bool ok() const { return ok_; }

    // Reads `area` (in the top-level's own coordinates, its border included) of top-level
    // window `top_level` from its pixmap into `image`; false when it is not redirected or not viewable.
    bool readTopLevel(xcb_window_t top_level, const PixelRect& area, ShmImage& image);

    // Where client window `window` lies inside its top-level's pixmap, and its size; nothing when
    // the window has gone or is not viewable.
    struct Placement {
        xcb_window_t topLevel;
        PixelRect area;
    };
    std::optional<Placement> placementOf(xcb_window_t window);

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
    bool ok_ = false;
};

}  // namespace screenfeed::x11
