/*
 * Draws a pointer picture over a captured frame so that its hot spot falls on a given pixel. An
 * overlay holds a normal picture and, after setBigPicture, one drawn at the larger size; without
 * the latter, blend enlarges the normal one by repeating pixels. A picture with unusable
 * dimensions is left empty, and drawing it does nothing.
 */
#include "capture/pointer_overlay.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace screenfeed {

PointerOverlay::PointerOverlay(int width, int height, std::vector<std::uint8_t> rgba) {
    // Multiplying in size_t avoids int overflow. The exact size matters because blend indexes the
    // pixels without checking it again.
    if (width > 0 && height > 0 && rgba.size() == static_cast<std::size_t>(width) * height * 4)
        normal_ = {width, height, std::move(rgba)};
}

std::optional<PointerOverlay> PointerOverlay::fromPngFile(const std::string& path) {
    png_image image;
    // libpng's simplified reader requires a zeroed structure with the version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    // A pointer picture is small; a huge one is not ours.
    if (image.width > 512 || image.height > 512) {
        // Giving up before png_image_finish_read leaves libpng's state allocated, so it is freed
        // here.
        png_image_free(&image);
        return std::nullopt;
    }
    // Set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format; libpng
    // converts other PNG layouts to it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top row first, as blend expects. On success
    // libpng releases its own state.
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return PointerOverlay(static_cast<int>(image.width), static_cast<int>(image.height), std::move(rgba));
}

bool PointerOverlay::setBigPicture(const PointerOverlay& big) {
    // Only an exact multiple is accepted, because drawInto multiplies the hot spot by the same
    // factor and the tip would shift otherwise.
    if (normal_.rgba.empty() || big.width() != kBigScale * width() || big.height() != kBigScale * height()) return false;
    big_ = big.normal_;
    return true;
}

void PointerOverlay::drawInto(std::uint8_t* bgra, int width, int height, int bytes_per_row, int tip_x, int tip_y,
                              bool big) const {
    if (big && !big_.rgba.empty()) {
        blend(big_, 1, kBigScale * kHotSpotX, kBigScale * kHotSpotY, bgra, width, height, bytes_per_row, tip_x, tip_y);
    } else {
        blend(normal_, big ? kBigScale : 1, kHotSpotX, kHotSpotY, bgra, width, height, bytes_per_row, tip_x, tip_y);
    }
}

void PointerOverlay::blend(const Picture& picture, int repeat, int hot_x, int hot_y, std::uint8_t* bgra, int width,
                           int height, int bytes_per_row, int tip_x, int tip_y) {
    if (picture.rgba.empty()) return;
    // The picture's top-left in the frame, which may be negative. With the tip at 100, repeat 4
    // and hot_x 2 it is 92.
    const int origin_x = tip_x - repeat * hot_x;
    const int origin_y = tip_y - repeat * hot_y;
    // The ranges are clipped to the frame beforehand, so the loops need no bounds tests. An origin
    // of -5 starts at 5, and a 16-pixel picture at 1910 in a frame 1920 wide stops at 10. Wholly
    // outside, the range is empty.
    const int first_row = std::max(0, -origin_y);
    const int last_row = std::min(repeat * picture.height, height - origin_y);
    const int first_column = std::max(0, -origin_x);
    const int last_column = std::min(repeat * picture.width, width - origin_x);
    for (int row = first_row; row < last_row; ++row) {
        // The integer division does the enlarging: with repeat 4, rows 0 to 3 all read source row
        // 0.
        const std::uint8_t* source_row = picture.rgba.data() + static_cast<std::size_t>(row / repeat) * picture.width * 4;
        std::uint8_t* out = bgra + static_cast<std::size_t>(origin_y + row) * bytes_per_row;
        for (int column = first_column; column < last_column; ++column) {
            const std::uint8_t* in = source_row + (column / repeat) * 4;
            const int alpha = in[3];
            // Fully transparent pixels leave the frame untouched, its alpha included.
            if (alpha == 0) continue;
            std::uint8_t* pixel = out + static_cast<std::size_t>(origin_x + column) * 4;
            for (int channel = 0; channel < 3; ++channel) {
                // R, G, B over B, G, R: the picture's channel 2 - channel lands in pixel channel.
                const int over = in[2 - channel];
                // Adding 127 rounds to nearest: 200 over 100 at alpha 128 is (25600 + 12700 + 127)
                // / 255 = 150. The sum cannot exceed 255 * 255 + 127, so the result fits a byte.
                pixel[channel] = static_cast<std::uint8_t>((over * alpha + pixel[channel] * (255 - alpha) + 127) / 255);
            }
            // Even a faintly covered pixel becomes opaque, also where the frame was transparent.
            pixel[3] = 255;
        }
    }
}

}  // namespace screenfeed
