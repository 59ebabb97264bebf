/*
 * Converts crop boxes to areas and back, limits areas, and tracks a drag. Stored settings travel
 * through cropBoxOf and cropAreaFromBox to an area, and return through cropBoxFromArea and
 * storeCropBox. The drag tracker needs begin before currentArea gives a meaningful result.
 */
#include "core/crop_frame.h"

#include <algorithm>

namespace screenfeed {

PointRect cropAreaFromBox(const CropBox& box) {
    // The default box (1280 x 720, top 100) gives y = 100 - 720 = -620, which is why keptBelowTop
    // exists.
    return {static_cast<double>(box.left), static_cast<double>(box.top - box.height), static_cast<double>(box.width),
            static_cast<double>(box.height)};
}

CropBox cropBoxFromArea(const PointRect& area) {
    // The casts drop the fraction towards zero: 99.7 becomes 99 and -0.5 becomes 0.
    return {static_cast<int>(area.width), static_cast<int>(area.height), static_cast<int>(area.y + area.height),
            static_cast<int>(area.x)};
}

CropBox cropBoxOf(const ScreenSenderSettings& settings) {
    return {settings.cropBoxWidth.load(), settings.cropBoxHeight.load(), settings.cropBoxTop.load(),
            settings.cropBoxLeft.load()};
}

void storeCropBox(ScreenSenderSettings& settings, const CropBox& box) {
    settings.cropBoxWidth = box.width;
    settings.cropBoxHeight = box.height;
    settings.cropBoxTop = box.top;
    settings.cropBoxLeft = box.left;
}

PointRect keptBelowTop(PointRect area, double screen_top) {
    if (area.y < screen_top) area.y = screen_top;
    return area;
}

PointRect withUsableSize(PointRect area) {
    area.width = std::clamp(area.width, static_cast<double>(kMinCropAreaSide), static_cast<double>(kMaxCropAreaWidth));
    area.height =
        std::clamp(area.height, static_cast<double>(kMinCropAreaSide), static_cast<double>(kMaxCropAreaHeight));
    return area;
}

void CropDragTracker::begin(const PointRect& area, double pointer_x, double pointer_y) {
    startFrame_ = area;
    currentFrame_ = area;
    eventOriX_ = pointer_x;
    eventOriY_ = pointer_y;
    dragging_ = true;
}

PointRect CropDragTracker::currentArea(double pointer_x, double pointer_y) {
    // Measured from the drag's start, not from the last position, so rounding never adds up: start
    // x 100 with the pointer going from 300 to 340 gives 140.
    currentFrame_.x = startFrame_.x + (pointer_x - eventOriX_);
    currentFrame_.y = startFrame_.y + (pointer_y - eventOriY_);
    return currentFrame_;
}

}  // namespace screenfeed
