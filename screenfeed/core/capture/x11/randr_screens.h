// The screen list from RandR's monitors: the primary first, the others in the server's order.
#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <string>
#include <vector>

#include "capture/capture_types.h"

namespace screenfeed::x11 {

// Without RandR 1.5 or any active monitor the whole root window is one screen.
std::vector<ScreenInfo> randrScreens(xcb_connection_t* connection, const xcb_screen_t& screen,
                                     const std::function<double(const std::string&, int)>& scale);

}  // namespace screenfeed::x11
