// Where the camera-control window sits beside the main window. Frames are in screen coordinates
// with y growing downwards; the docking offset is kept y up, from the main window's top-right corner
// to the camera-control window's top-left corner, as the settings store it.
#pragma once

namespace feedviewer {

struct ScreenFrame {
    double x = 0, y = 0, width = 0, height = 0;
};

struct ScreenPoint {
    double x = 0, y = 0;
};

// The camera-control window's top-left corner for the main window's frame.
ScreenPoint dockedTopLeft(const ScreenFrame& main, double offsetX, double offsetY);

// The offset that keeps the camera-control window where the user moved it.
ScreenPoint dockingOffset(const ScreenFrame& main, const ScreenFrame& cameraControl);

}  // namespace feedviewer
