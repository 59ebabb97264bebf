// Qt's device pixel ratio for a screen, as the X11 backend's ScreenScale.
#pragma once

#include <string>

namespace screenfeed {

// The device pixel ratio Qt gives the screen named `name` when the application runs on the xcb
// platform; otherwise (headless, offscreen) the one Qt's QT_SCREEN_SCALE_FACTORS and
// QT_SCALE_FACTOR give it ("NAME=FACTOR;..." by name, or "F1;F2;..." by index); 1.0 without either.
double qtScreenScale(const std::string& name, int index);

}  // namespace screenfeed
