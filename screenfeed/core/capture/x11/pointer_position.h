// Where the pointer is, from QueryPointer on the root window.
#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <utility>

namespace screenfeed::x11 {

// Root pixels; nothing when the pointer is on another X screen or the server did not answer.
std::optional<std::pair<int, int>> pointerPosition(xcb_connection_t* connection, xcb_window_t root);

}  // namespace screenfeed::x11
