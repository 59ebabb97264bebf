// The window list from the window manager's EWMH properties: the managed client windows front to
// back (_NET_CLIENT_LIST_STACKING reversed), each with its process (_NET_WM_PID), name
// (_NET_WM_NAME, else WM_NAME), application (WM_CLASS), client area in root coordinates and layer
// (_NET_WM_STATE above or below; docks high). Desktop windows are left out.
#pragma once

#include <vector>

#include "capture/capture_backend.h"
#include "capture/x11/xcb_connection.h"

namespace screenfeed::x11 {

// Without a window manager that keeps _NET_CLIENT_LIST_STACKING the list is empty: only managed
// windows count as applications' windows.
std::vector<WindowRecord> ewmhWindowList(const XcbConnection& connection);

}  // namespace screenfeed::x11
