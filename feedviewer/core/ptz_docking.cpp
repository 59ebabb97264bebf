/*
 * Two inverse conversions: with the main window's top-right corner at (1000, 100), offset (10,
 * -20) gives (1010, 120).
 */
#include "core/ptz_docking.h"

namespace feedviewer {

ScreenPoint dockedTopLeft(const ScreenFrame& main, double offsetX, double offsetY) {
    return {main.x + main.width + offsetX, main.y - offsetY};
}

ScreenPoint dockingOffset(const ScreenFrame& main, const ScreenFrame& cameraControl) {
    return {cameraControl.x - (main.x + main.width), main.y - cameraControl.y};
}

}  // namespace feedviewer
