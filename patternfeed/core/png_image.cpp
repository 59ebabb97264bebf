/*
 * Decodes PNG files in two stages with libpng's simplified API: the header is read and its size
 * put to the caller's check, and only an accepted picture gets a pixel buffer.
 */
#include "core/png_image.h"

#include <png.h>

#include <climits>
#include <cstring>

namespace patternfeed {
namespace {

std::optional<RgbaImage> finishRead(png_image& image) {
    // Has to be set before PNG_IMAGE_SIZE, which works out the buffer size from it: 4 bytes a
    // pixel here.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage decoded;
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
    decoded.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return decoded;
}

}  // namespace

std::optional<RgbaImage> decodePngFile(const std::string& path) {
    return decodePngFileOfSize(path, [](int, int) { return true; }).image;
}

PngDecoding decodePngFileOfSize(const std::string& path, const PngSizeCheck& acceptSize) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Reads up to the image data: the header's width and height, nothing decoded yet.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // The header's sizes are unsigned 32-bit, so the INT_MAX tests must come before the casts to
    // int.
    if (image.width > static_cast<png_uint_32>(INT_MAX) || image.height > static_cast<png_uint_32>(INT_MAX) ||
        !acceptSize(static_cast<int>(image.width), static_cast<int>(image.height))) {
        png_image_free(&image);
        return {std::nullopt, true};
    }
    return {finishRead(image), false};
}

}  // namespace patternfeed
