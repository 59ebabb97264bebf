// Turns the cached picture into 32-bit ARGB pixels (0xAARRGGBB, the memory order B G R A) at the
// size the view draws it, sampling the nearest source pixel. UYVY and P216 (read at 8 bits) use
// BT.709 for HD pictures and BT.601 up to 576 lines, limited range; BGRA keeps its alpha so the
// screen background shows through transparent pictures.
//
// It runs once for every frame shown. A UYVY picture at its own width or at half of it (an HD
// picture in the default window) goes eight pixels at a time through SSE2 code; other sizes and
// P216 through loops the compiler vectorises, each output pixel taken from one 32-bit word of
// each source row it reads.
#pragma once

#include <cstdint>
#include <vector>

#include "core/display_cache.h"

namespace feedviewer {

class PictureConverter {
public:
    // Writes a width x height image with `destination_stride` bytes per row. Buffers for the
    // sampling positions and the gathered samples are kept between calls and only change when
    // the sizes do.
    void convert(const CachedPicture& picture, std::uint32_t* destination, int width, int height,
                 int destination_stride);

private:
    void sampleColumns(int source_width, int width);

    int columnsSourceWidth_ = 0;
    std::vector<int> sourceColumns_;  // the source column of each output column
    std::vector<int> pairWords_;      // where its pair of pixels starts in a 4:2:2 row, in bytes
    std::vector<int> lumaShifts_;     // where its luma lies in that pair's 32-bit word
};

}  // namespace feedviewer
