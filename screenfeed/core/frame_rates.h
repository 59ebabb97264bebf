// The frame rates the sender declares, and the pixel layouts it hands to the SDK.
#pragma once

#include <cstdint>

namespace screenfeed {

struct FrameRate {
    int numerator;
    int denominator;
};

// Indexed by `frameRateCode`: 23.976, 24, 25 (as 30000/1200), 29.97, 30, 50, 59.94, 60.
inline constexpr int kFrameRateCount = 8;
inline constexpr FrameRate kFrameRates[kFrameRateCount] = {
    {24000, 1001}, {24, 1}, {30000, 1200}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1},
};

// `theFrameRateMode` (0 25, 1 29.97, 2 50, 3 60 frames a second) to its `frameRateCode`; any
// other mode gives 60.
int frameRateCodeForMode(int frame_rate_mode);

// The rate of a code; 0/0 for a code outside the table.
FrameRate frameRateForCode(int frame_rate_code);

// Pixel tags: four characters packed with the first in the most significant byte.
constexpr std::uint32_t pixelTag(char a, char b, char c, char d) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d));
}

inline constexpr std::uint32_t kPixelTagBGRA = pixelTag('b', 'g', 'r', 'a');  // what capture hands over
inline constexpr std::uint32_t kPixelTagARGB = pixelTag('a', 'r', 'g', 'b');
inline constexpr std::uint32_t kPixelTagRGBA = pixelTag('r', 'g', 'b', 'a');
inline constexpr std::uint32_t kPixelTag2VUY = pixelTag('2', 'v', 'u', 'y');  // what the pre-scale makes
inline constexpr std::uint32_t kPixelTagYUV2 = pixelTag('y', 'u', 'v', '2');

// What the sender declares for a tag: the SDK's FourCC and the line stride as width << shift.
// An unknown tag gives FourCC 0 and no stride (such a frame is never sent).
struct PixelLayout {
    std::uint32_t fourcc;
    int stride_shift;
};
PixelLayout pixelLayoutFor(std::uint32_t pixel_tag);

}  // namespace screenfeed
