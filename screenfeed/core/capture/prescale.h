// The 2:1 pre-scale of a high-density capture: a BGRA picture to UYVY at half its width and height,
// taking source rows 4k and 4k + 1 for output rows 2k and 2k + 1 and every other source pixel,
// with BT.709 limited-range weights in 8-bit integer form. Pure; any thread.
#pragma once

#include <cstdint>

namespace screenfeed {

// Whether the hand-off pre-scales a picture of this width: only on a high-density display, with
// the option on, for pictures wider than 1920 pixels.
constexpr bool prescaleApplies(bool displayIsRetina, bool prescaleIt, int captureWidth) {
    return displayIsRetina && prescaleIt && captureWidth >= 1921;
}

// Writes (source_width / 2) x (source_height / 2) UYVY pixels, rows of 2 * (source_width / 2)
// bytes, into `destination`; an odd last output column is not written. The source rows are
// 4 * source_width bytes; alpha is ignored.
void prescaleToUYVY(const std::uint8_t* source, int source_width, int source_height, std::uint8_t* destination);

// The same by the per-pixel formulas, one pixel at a time: the reference the vectorised pass is
// held to, in the tests and the benchmark.
void prescaleToUYVYPerPixel(const std::uint8_t* source, int source_width, int source_height,
                            std::uint8_t* destination);

}  // namespace screenfeed
