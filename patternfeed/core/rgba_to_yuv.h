// RGBA to UYVY (8-bit) and to P216 (16-bit) conversions. Input rows are width x 4 bytes, R, G, B
// first, alpha ignored. Each value is the formula below in double precision, grouped as written,
// truncated toward zero and clamped; chroma comes from the left pixel of each pair only. The
// vector path gives the same bytes as these scalar formulas.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace patternfeed {

inline int clampToByte(int value) { return std::clamp(value, 0, 255); }
inline int clampToWord(int value) { return std::clamp(value, 0, 65535); }

inline std::uint8_t uyvyLuma(int r, int g, int b) {
    return static_cast<std::uint8_t>(clampToByte(static_cast<int>(((0.257 * r + 16.0) + 0.098 * b) + 0.504 * g)));
}
inline std::uint8_t uyvyCb(int r, int g, int b) {
    return static_cast<std::uint8_t>(clampToByte(static_cast<int>(((-0.148 * r + 128.0) + 0.439 * b) - 0.291 * g)));
}
inline std::uint8_t uyvyCr(int r, int g, int b) {
    return static_cast<std::uint8_t>(clampToByte(static_cast<int>(((0.439 * r + 128.0) - 0.071 * b) - 0.368 * g)));
}

// P216 has no black offset: black is 0 and white 56,075. Values go through single precision.
inline std::uint16_t p216Luma(int r, int g, int b) {
    return static_cast<std::uint16_t>(
        clampToWord(static_cast<int>(static_cast<float>(25.088 * b + (129.024 * g + 65.792 * r)))));
}
inline std::uint16_t p216Cb(int r, int g, int b) {
    return static_cast<std::uint16_t>(
        clampToWord(static_cast<int>(static_cast<float>((-37.888 * r + 32768.0) + (112.384 * b - 74.496 * g)))));
}
inline std::uint16_t p216Cr(int r, int g, int b) {
    return static_cast<std::uint16_t>(
        clampToWord(static_cast<int>(static_cast<float>((112.384 * r + 32768.0) + (-18.176 * b - 94.208 * g)))));
}

// RGBA (width x height, width even) to UYVY rows of width x 2 bytes. `threads` 0 picks one per
// core, at most 8.
void rgbaToUyvy(const std::uint8_t* rgba, int width, int height, std::uint8_t* uyvy, int threads = 0);

// RGBA to P216: a plane of width x height 16-bit little-endian Y, then a plane of as many values
// alternating Cb, Cr (one pair a pixel pair). width x height x 4 bytes in all.
void rgbaToP216(const std::uint8_t* rgba, int width, int height, std::uint8_t* p216);

}  // namespace patternfeed
