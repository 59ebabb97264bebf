// The crop area's arithmetic: the crop-box settings and the area they describe, and the area
// that follows the pointer while the user drags the crop frame.
//
// Coordinates are the desktop's points with the origin at the top-left of the primary screen.
// `cropBoxTop` keeps its stored meaning, the distance from the top of the primary screen down to
// the area's bottom edge, so that a stored box puts the area back where it was.
#pragma once

#include "capture/capture_types.h"
#include "core/screen_sender_settings.h"

namespace screenfeed {

struct CropBox {
    int width = kDefaultCropBoxWidth;
    int height = kDefaultCropBoxHeight;
    int top = kDefaultCropBoxTop;
    int left = kDefaultCropBoxLeft;
};

// The area a box describes: left edge `left`, bottom edge `top` below the primary screen's top.
PointRect cropAreaFromBox(const CropBox& box);
// The box of an area, each value truncated to a whole point.
CropBox cropBoxFromArea(const PointRect& area);

// The same through the settings record's four fields.
CropBox cropBoxOf(const ScreenSenderSettings& settings);
void storeCropBox(ScreenSenderSettings& settings, const CropBox& box);

// An area moved down (and no further than needed) so that its top edge is not above
// `screen_top`: a reset box of 1280 x 720 with its bottom 100 points below the top would
// otherwise leave most of the area above the screen, where nothing can be captured.
PointRect keptBelowTop(PointRect area, double screen_top);

// The largest area a capture takes (the capture buffer's picture) and the smallest the crop frame
// keeps, in points.
inline constexpr int kMaxCropAreaWidth = 7680;
inline constexpr int kMaxCropAreaHeight = 4320;
inline constexpr int kMinCropAreaSide = 16;

// An area of at least the smallest and at most the largest size, its top-left kept: what a box
// read from a hand-edited store is shown as.
PointRect withUsableSize(PointRect area);

// Follows a drag of the crop frame: the area keeps its size and moves with the pointer.
class CropDragTracker {
public:
    // `windowWillMove`: the area and the pointer where the drag began.
    void begin(const PointRect& area, double pointer_x, double pointer_y);
    // `getCurrentFrameDuringMove`: the start area shifted by how far the pointer has moved.
    PointRect currentArea(double pointer_x, double pointer_y);
    // The left-mouse-up anywhere in the program ends the drag, moved or not.
    void end() { dragging_ = false; }
    bool dragging() const { return dragging_; }

private:
    PointRect startFrame_;
    PointRect currentFrame_;
    double eventOriX_ = 0, eventOriY_ = 0;
    bool dragging_ = false;
};

}  // namespace screenfeed
