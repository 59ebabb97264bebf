// Points and pixels of the desktop: which screen a place is on and how its points map to pixels.
#pragma once

#include <vector>

#include "capture/capture_types.h"

namespace screenfeed {

// The screen whose point frame holds (x, y); else the one whose frame is nearest; -1 for no screens.
int screenAtPoint(const std::vector<ScreenInfo>& screens, double x, double y);
// The screen whose pixels hold (x, y); else the nearest; -1 for no screens.
int screenAtPixel(const std::vector<ScreenInfo>& screens, int x, int y);

// A point rectangle in pixels by the scale of `screen`, rounded to whole pixels.
PixelRect toPixels(const PointRect& rect, const ScreenInfo& screen);
// A pixel rectangle in points by the scale of the screen its top-left lies on (1:1 without screens).
PointRect toPoints(const PixelRect& rect, const std::vector<ScreenInfo>& screens);

}  // namespace screenfeed
