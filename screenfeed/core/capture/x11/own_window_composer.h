// Keeps the program's own windows out of a captured area: where one of them (with its window
// manager's frame) covers part of the area, that part is painted again from the Composite pixmaps
// of the windows under it, bottom to top, over black. Windows above an own window are left out
// there as well. Costs nothing while no own window overlaps the area.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <span>

#include "capture/capture_types.h"
#include "capture/x11/composite_window.h"
#include "capture/x11/shm_image.h"

namespace screenfeed::x11 {

class OwnWindowComposer {
public:
    OwnWindowComposer(xcb_connection_t* connection, xcb_window_t root, CompositeWindows& windows)
        : connection_(connection), root_(root), windows_(windows), scratch_(connection) {}

    // `image` shows `area` of the root (rows of `bytes_per_row`); `excluded` are client or
    // top-level window ids.
    void compose(std::uint8_t* image, int bytes_per_row, const PixelRect& area, std::span<const std::uint32_t> excluded);

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
    CompositeWindows& windows_;
    ShmImage scratch_;
};

}  // namespace screenfeed::x11
