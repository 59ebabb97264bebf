// UYVY lines to and from the planar Y, Cb, Cr that the JPEG 4:2:2 slices are made of, sixteen
// pixel pairs at a time where the processor allows.
#pragma once

#include <cstdint>

namespace rvx::codec {

// `width` pixels (even) of UYVY into `width` luma and `width / 2` Cb and Cr samples.
void splitUyvyRow(const std::uint8_t* uyvy, int width, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v);
// The other way round.
void joinUyvyRow(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int width, std::uint8_t* uyvy);

}  // namespace rvx::codec
