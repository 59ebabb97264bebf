// Whether a window can be opened at all: the programs fall back to running headless without one.
#pragma once

#include <cstdlib>

namespace platform {

// A window needs an X or Wayland display, unless Qt is told which platform to use.
inline bool displayAvailable() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(variable); value && *value) return true;
    return false;
}

}  // namespace platform
