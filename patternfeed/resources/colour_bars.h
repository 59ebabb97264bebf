// SMPTE RP 219 HD colour bars (8-bit BT.709 limited range) and ITU-R BT.2111-style PQ HDR bars,
// 1920x1080, in the even-width variant whose edges fall on 4:2:2 pixel pairs.
#pragma once

#include <cstdint>
#include <vector>

#include "band_layout.h"
#include "rgb_canvas.h"

namespace patternfeed_resources {

// Y, Cb, Cr code values per patch.
BandLayout smpteHdBarsLayout();
// A luma ramp 16 to 235 over the whole width, chroma neutral.
BandLayout lumaRampLayout();
// 10-bit narrow-range R'G'B' code values per patch.
BandLayout hdrPqBarsLayout();

// 8-bit Y'CbCr layout to raw UYVY, chroma from the left pixel of each pair.
std::vector<std::uint8_t> toUyvy(const BandLayout& layout, int width, int height);
// The same layout as full-range RGB through the BT.709 matrix (for the PNG forms).
RgbCanvas toRgb(const BandLayout& layout, int width, int height);
// 10-bit R'G'B' layout to P216 through the BT.2020 non-constant-luminance matrix at 16 bits.
std::vector<std::uint8_t> toP216(const BandLayout& layout, int width, int height);

}  // namespace patternfeed_resources
