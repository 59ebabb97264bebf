// A 5x7 bitmap font for the labels drawn on the generated pictures: digits, capitals, a small x
// (for picture sizes) and a few signs. Other characters draw as blanks.
#pragma once

#include <array>
#include <cstdint>

namespace patternfeed_resources {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = 6;  // one column of space between glyphs

// Seven rows of five bits, the leftmost pixel in bit 4.
using Glyph = std::array<std::uint8_t, kGlyphHeight>;

const Glyph& glyphFor(char c);

}  // namespace patternfeed_resources
