// Pixel formats and picture sizes that the sender hands to the SDK.
#pragma once

#include <cstddef>
#include <cstdint>

namespace patternfeed {

// UYVY: 8-bit 4:2:2, bytes U, Y0, V, Y1. BGRA: 8-bit, 4 bytes a pixel. P216: a plane of 16-bit Y
// then a plane of interleaved 16-bit Cb, Cr; 4 bytes a pixel in all.
enum class PixelFormat { UYVY, BGRA, P216 };

// Bytes a pixel that a picture of this format takes in the sender's buffer.
constexpr int bytesPerPixel(PixelFormat format) { return format == PixelFormat::UYVY ? 2 : 4; }

// Bytes of one line as sent: P216 counts its luma plane only.
constexpr int lineStrideBytes(PixelFormat format, int width) {
    return format == PixelFormat::BGRA ? width * 4 : width * 2;
}

constexpr std::size_t pictureBytes(PixelFormat format, int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           static_cast<std::size_t>(bytesPerPixel(format));
}

constexpr std::uint32_t fourCC(PixelFormat format) {
    const char* code = format == PixelFormat::UYVY ? "UYVY" : format == PixelFormat::BGRA ? "BGRA" : "P216";
    return static_cast<std::uint32_t>(code[0]) | static_cast<std::uint32_t>(code[1]) << 8 |
           static_cast<std::uint32_t>(code[2]) << 16 | static_cast<std::uint32_t>(code[3]) << 24;
}

// The picture every still pattern and animation frame has.
inline constexpr int kPatternWidth = 1920;
inline constexpr int kPatternHeight = 1080;
inline constexpr std::size_t kPatternUyvyBytes = pictureBytes(PixelFormat::UYVY, kPatternWidth, kPatternHeight);
inline constexpr std::size_t kPatternP216Bytes = pictureBytes(PixelFormat::P216, kPatternWidth, kPatternHeight);

}  // namespace patternfeed
