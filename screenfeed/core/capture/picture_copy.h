// Copying a captured picture into the capture buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace screenfeed {

// Copies `length` bytes of 32-bit pixels; with `opaque` every pixel's alpha byte becomes 255 on the
// way (the X server leaves the fourth byte of a 24-bit pixel undefined).
void copyPicture(const std::uint8_t* source, std::size_t length, bool opaque, std::uint8_t* destination);

}  // namespace screenfeed
