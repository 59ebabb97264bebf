// Draws Screenfeed's pointer overlay: a black arrow with a white rim and a soft shadow, its tip at
// pixel (1, 3) of the picture, written as a PNG; at a scale of 4 the same arrow drawn at four
// times the resolution (64 x 96, tip at (4, 12)) for the big pointer. Run at build time.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// At scale 1, in pixels.
constexpr int kWidth = 16;
constexpr int kHeight = 24;
constexpr double kTipX = 1.0;
constexpr double kTipY = 3.0;

struct Point {
    double x, y;
};

// The arrow's outline, from the tip, in pixels of scale 1 relative to the tip.
constexpr std::array<Point, 7> kArrow = {{{0, 0}, {0, 17}, {4, 13.2}, {6.6, 19.2}, {9.6, 18}, {7.1, 12.2}, {12.2, 12.2}}};

// Whether (x, y), in pixels of scale 1, lies inside the arrow.
bool inside(double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = kArrow.size() - 1; i < kArrow.size(); j = i++) {
        const Point a{kArrow[i].x + kTipX, kArrow[i].y + kTipY};
        const Point b{kArrow[j].x + kTipX, kArrow[j].y + kTipY};
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

double distanceToOutline(double x, double y) {
    double best = 1e9;
    for (std::size_t i = 0, j = kArrow.size() - 1; i < kArrow.size(); j = i++) {
        const Point a{kArrow[i].x + kTipX, kArrow[i].y + kTipY};
        const Point b{kArrow[j].x + kTipX, kArrow[j].y + kTipY};
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, std::hypot(x - (a.x + t * dx), y - (a.y + t * dy)));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int scale = argc == 3 ? std::atoi(argv[2]) : 1;
    if ((argc != 2 && argc != 3) || scale < 1 || scale > 8) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [SCALE]\n", argv[0]);
        return 2;
    }
    const int width = kWidth * scale, height = kHeight * scale;
    constexpr int kSamples = 4;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            // Coverage of the black body, the white rim (one pixel of scale 1 inside the outline)
            // and the shadow (the shape one such pixel down and right), from 4 x 4 samples per
            // pixel, measured in pixels of scale 1.
            double body = 0, rim = 0, shadow = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = (px + (sx + 0.5) / kSamples) / scale;
                    const double y = (py + (sy + 0.5) / kSamples) / scale;
                    if (inside(x, y)) {
                        if (distanceToOutline(x, y) < 1.0)
                            rim += 1;
                        else
                            body += 1;
                    } else if (inside(x - 1, y - 1)) {
                        shadow += 1;
                    }
                }
            }
            const double total = kSamples * kSamples;
            body /= total;
            rim /= total;
            shadow = shadow / total * 0.35;
            const double alpha = body + rim + shadow;
            if (alpha <= 0) continue;
            std::uint8_t* pixel = &rgba[(static_cast<std::size_t>(py) * width + px) * 4];
            const double white = rim / alpha;  // straight alpha: the colour of what covers the pixel
            const auto level = static_cast<std::uint8_t>(std::lround(255 * white));
            pixel[0] = pixel[1] = pixel[2] = level;
            pixel[3] = static_cast<std::uint8_t>(std::lround(255 * std::min(alpha, 1.0)));
        }
    }
    // The tip pixel is fully the rim's, so that the pointer's own pixel always shows.
    const int tip_x = static_cast<int>(kTipX) * scale, tip_y = static_cast<int>(kTipY) * scale;
    std::uint8_t* tip = &rgba[(static_cast<std::size_t>(tip_y) * width + tip_x) * 4];
    tip[0] = tip[1] = tip[2] = tip[3] = 255;

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, argv[1], 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], image.message);
        return 1;
    }
    return 0;
}
