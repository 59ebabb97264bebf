// Turns the cached picture into 32-bit ARGB pixels (0xAARRGGBB, the memory order B G R A) at the
// size the view draws it, sampling the nearest source pixel. UYVY and P216 (read at 8 bits) use
// BT.709 for HD pictures and BT.601 up to 576 lines, limited range; BGRA keeps its alpha so the
// screen background shows through transparent pictures.
#pragma once

#include "core/display_cache.h"

#include <cstdint>
#include <vector>

class PictureConverter {
public:
    // Writes a width x height image with `destination_stride` bytes per row. Buffers for the
    // sampling positions are kept between calls and only grow when the sizes change.
    void convert(const CachedPicture& picture, std::uint32_t* destination, int width, int height,
                 int destination_stride);

private:
    std::vector<int> sourceColumns_;
};
