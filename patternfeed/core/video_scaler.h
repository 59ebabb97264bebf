// Scaling of UYVY and BGRA pictures to the chosen output size: exact doubling when the target is
// twice the source both ways, bilinear libswscale scaling otherwise. The scaling context is kept
// from frame to frame while sizes and format stay the same.
#pragma once

#include <cstdint>

#include "core/picture_format.h"

struct SwsContext;

namespace patternfeed {

struct PictureSize {
    int width;
    int height;
};

// Output size for an image-size code: the source width if the lines do not change, else the
// standard width of that many lines (720 for 486 and 576, 1280, 1920, 3840).
PictureSize scaleTarget(int source_width, int source_height, int image_size_code);

// Each source pixel fills a 2x2 block; for UYVY each output pair repeats its source pair's chroma.
void pixelDouble(const std::uint8_t* source, int width, int height, PixelFormat format, std::uint8_t* target);

class VideoScaler {
public:
    VideoScaler() = default;
    VideoScaler(const VideoScaler&) = delete;
    VideoScaler& operator=(const VideoScaler&) = delete;
    ~VideoScaler();

    // Scales a tightly packed UYVY or BGRA picture into `target` (target width x height x bytes
    // per pixel). Returns false if libswscale cannot set up the conversion.
    bool scale(const std::uint8_t* source, PictureSize from, PixelFormat format, std::uint8_t* target, PictureSize to);

private:
    SwsContext* context_ = nullptr;
};

}  // namespace patternfeed
