// One JPEG 4:2:2 slice of a UYVY picture: coded with the accurate DCT and Huffman tables made
// for the slice (smaller than the standard tables at the same quality), and decoded back.
#pragma once

#include "picture/picture.h"
#include "wire/bytes.h"

#include <cstddef>
#include <cstdint>

namespace rvx::codec {

// What a slice is coded at: the JPEG quality, and whether its planes are smoothed first (a step
// coarser than quality 1, for pictures of noise that no quantisation makes small enough).
struct JpegSetting {
    int quality = 95;
    bool smooth = false;
};

// Lines [row0, row0 + rows) of the picture as one JPEG into `out`; false (and `out` empty) when
// the coder fails.
bool encodeJpegSlice(const PictureView& picture, int row0, int rows, JpegSetting setting, Bytes& out);

// A slice of `width` x `rows` into UYVY lines at `out` (`out_stride` bytes apart); false on data
// that is not exactly such a slice.
bool decodeJpegSlice(const std::uint8_t* data, std::size_t size, int width, int rows, std::uint8_t* out,
                     std::size_t out_stride);

}  // namespace rvx::codec
