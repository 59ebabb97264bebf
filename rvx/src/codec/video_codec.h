// Picture coding on the wire: raw lines, JPEG slices from planar 8-bit 4:2:2 (UYVY), and
// lossless zstd slices (BGRA with alpha, 16-bit P216). Slices are coded on the worker pool.
#pragma once

#include "picture/picture.h"
#include "wire/messages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rvx::codec {

// The compressed codec that suits a layout.
wire::VideoCodec compressedCodecFor(std::uint32_t fourcc);

// Codec quality 1..100 (the configuration's) to the JPEG quality used.
int jpegQualityFor(int codec_quality);

// Copies the picture's lines to `out`, tightly packed (tightSize bytes), on the worker pool.
void copyPicture(const PictureView& picture, std::uint8_t* out);

// Appends the codec data of the picture to `out`.
void encodePicture(const PictureView& picture, wire::VideoCodec codec, int codec_quality,
                   Bytes& out);

// Decodes codec data into `out`, tightly packed (tightSize bytes). False with a reason on data
// that does not decode to exactly this picture.
bool decodePicture(wire::VideoCodec codec, const std::uint8_t* data, std::size_t size, std::uint32_t fourcc,
                   int width, int height, std::uint8_t* out, std::string& error);

}  // namespace rvx::codec
