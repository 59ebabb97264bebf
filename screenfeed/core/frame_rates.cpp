/*
 * Looks up frame-rate codes, rates and pixel layouts in fixed tables, with a defined result for
 * input outside them.
 */
#include "core/frame_rates.h"

#include <RVXlib.h>

#include <iterator>

namespace screenfeed {
namespace {

// Indexed by mode, with values that index kFrameRates: mode 1 gives code 3, which is 30000/1001.
constexpr int kCodeForMode[] = {2, 3, 5, 7};
constexpr int kCodeOf60 = 7;

}  // namespace

int frameRateCodeForMode(int frame_rate_mode) {
    if (frame_rate_mode < 0 || frame_rate_mode >= static_cast<int>(std::size(kCodeForMode))) return kCodeOf60;
    return kCodeForMode[frame_rate_mode];
}

FrameRate frameRateForCode(int frame_rate_code) {
    if (frame_rate_code < 0 || frame_rate_code >= kFrameRateCount) return {0, 0};
    return kFrameRates[frame_rate_code];
}

PixelLayout pixelLayoutFor(std::uint32_t pixel_tag) {
    // A shift of 2 means 4 bytes a pixel and 1 means 2 bytes: a 1920-wide line takes 7680 or 3840
    // bytes.
    switch (pixel_tag) {
    case kPixelTagBGRA:
    case kPixelTagARGB: return {RVXlib_FourCC_type_BGRA, 2};
    case kPixelTagRGBA: return {RVXLIB_FOURCC('R', 'G', 'B', 'A'), 2};
    case kPixelTag2VUY:
    case kPixelTagYUV2: return {RVXlib_FourCC_type_UYVY, 1};
    default: return {0, 0};
    }
}

}  // namespace screenfeed
