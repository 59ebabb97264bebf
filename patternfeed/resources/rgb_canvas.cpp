/*
 * Draws shapes and text into one buffer of three bytes per pixel, row after row, and has libpng
 * write that buffer to a file. The shapes and the font pixels all come down to set() or
 * fillRect(), which clip to the picture, so callers may pass coordinates that lie partly or wholly
 * outside it. Nothing is blended: where two shapes overlap, the later one replaces the earlier.
 */
#include "rgb_canvas.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitmap_font.h"

namespace patternfeed_resources {

RgbCanvas::RgbCanvas(int width, int height, Rgb background)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 3) {
    fillRect(0, 0, width, height, background);
}

void RgbCanvas::set(int x, int y, Rgb colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    // With a width of 1920, the pixel at x 2, y 1 starts at byte (1920 + 2) * 3 = 5766.
    std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
}

void RgbCanvas::fillRect(int x, int y, int w, int h, Rgb colour) {
    // The right and bottom ends are exclusive. With x = -1 and w = 2 the columns run from 0 up to
    // 1, so one column is left; a rectangle wholly outside leaves empty loops.
    const int x0 = std::max(x, 0), x1 = std::min(x + w, width_);
    const int y0 = std::max(y, 0), y1 = std::min(y + h, height_);
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) set(xx, yy, colour);
}

void RgbCanvas::frameRect(int x, int y, int w, int h, int thickness, Rgb colour) {
    fillRect(x, y, w, thickness, colour);
    fillRect(x, y + h - thickness, w, thickness, colour);
    fillRect(x, y, thickness, h, colour);
    fillRect(x + w - thickness, y, thickness, h, colour);
}

void RgbCanvas::ring(double cx, double cy, double radius, double thickness, Rgb colour) {
    const double inner = radius - thickness / 2, outer = radius + thickness / 2;
    const int x0 = static_cast<int>(std::floor(cx - outer)), x1 = static_cast<int>(std::ceil(cx + outer));
    const int y0 = static_cast<int>(std::floor(cy - outer)), y1 = static_cast<int>(std::ceil(cy + outer));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Measured from the pixel's centre, hence the 0.5. The inner edge counts as inside and
            // the outer one does not.
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d >= inner && d < outer) set(x, y, colour);
        }
}

// For radius 480 the ring has a middle radius of 240 and a thickness of 480, so it reaches from 0
// to 480.
void RgbCanvas::fillDisc(double cx, double cy, double radius, Rgb colour) { ring(cx, cy, radius / 2, radius, colour); }

void RgbCanvas::line(double x0, double y0, double x1, double y1, double width, Rgb colour) {
    const double length = std::hypot(x1 - x0, y1 - y0);
    // Two steps per pixel of length leave no gaps. At least one step keeps a line of zero length
    // from dividing by zero below.
    const int steps = std::max(1, static_cast<int>(std::ceil(length * 2)));
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double x = x0 + (x1 - x0) * t, y = y0 + (y1 - y0) * t;
        if (width <= 1.5)
            set(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)), colour);
        else
            fillRect(static_cast<int>(std::lround(x - width / 2)), static_cast<int>(std::lround(y - width / 2)),
                     static_cast<int>(std::lround(width)), static_cast<int>(std::lround(width)), colour);
    }
}

void RgbCanvas::text(int x, int y, int scale, std::string_view text, Rgb colour) {
    for (const char c : text) {
        // Each glyph row is a bit mask with 0x10 as its leftmost column.
        const Glyph& glyph = glyphFor(c);
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int column = 0; column < kGlyphWidth; ++column)
                if (glyph[static_cast<std::size_t>(row)] & (0x10 >> column))
                    fillRect(x + column * scale, y + row * scale, scale, scale, colour);
        x += kGlyphAdvance * scale;
    }
}

int RgbCanvas::textWidth(int scale, std::string_view text) {
    // Leaves out the last font pixel of the final advance, so that centredText() does not count it
    // as part of the text.
    return text.empty() ? 0 : (static_cast<int>(text.size()) * kGlyphAdvance - 1) * scale;
}

void RgbCanvas::centredText(int cx, int y, int scale, std::string_view text, Rgb colour) {
    this->text(cx - textWidth(scale, text) / 2, y, scale, text, colour);
}

bool RgbCanvas::writePng(const std::string& path) const {
    png_image image;
    // libpng needs the structure zeroed before its fields are set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width_);
    image.height = static_cast<png_uint_32>(height_);
    image.format = PNG_FORMAT_RGB;
    // Fast settings: no filters, light compression. Decoding speed matters more than file size
    // for the 150 animation frames.
    image.flags = PNG_IMAGE_FLAG_FAST;
    // A row stride of 0 tells libpng that the rows follow each other without padding, as they do
    // in pixels_.
    return png_image_write_to_file(&image, path.c_str(), 0, pixels_.data(), 0, nullptr) != 0;
}

}  // namespace patternfeed_resources
