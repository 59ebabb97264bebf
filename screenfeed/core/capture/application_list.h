// The application list from a raw window list: which windows the user may choose, grouped by
// application. Pure, so that prepared window lists exercise every rule.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "capture/capture_backend.h"
#include "capture/capture_types.h"

namespace screenfeed {

// The program's own windows are recognised by its name (case-insensitively), its process id and
// its window ids.
struct OwnProgram {
    std::int32_t pid = 0;
    std::span<const std::uint32_t> windows;
};

// Groups `records` (front to back) by process into at most kMaxApplications applications of at
// most kMaxWindowsPerApplication windows; keeps a window when it is on screen, its application
// runs, it is at least kMinWindowHeight points tall, its layer is not negative, it has a number
// and it is not the program's own; drops applications left with no window, and of several with
// one name keeps the first. Bounds become points through `screens`.
std::vector<ApplicationEntry> buildApplicationList(const std::vector<WindowRecord>& records,
                                                   const std::vector<ScreenInfo>& screens, const OwnProgram& own);

// The window to capture of `application` (which has at least one): its frontmost, or, while the
// program's window is off the active desktop and there are several, the one of the greatest
// layer, the later one among equals.
const WindowEntry& chooseCapturedWindow(const ApplicationEntry& application, bool fullScreenSpaceActive);

}  // namespace screenfeed
