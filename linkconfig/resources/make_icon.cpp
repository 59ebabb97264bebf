// Draws Linkconfig's icon (three linked stations on a rounded tile) into a PNG of the given size.
// Run at build time: linkconfig_make_icon OUTPUT.png SIZE
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Channels run from 0 to 1, and r, g and b are not multiplied by a, so code that blends or
// averages has to weight them itself.
struct Colour {
    double r, g, b, a;
};

struct Point {
    double x, y;
};

constexpr int kSamples = 4;  // per axis, for smooth edges

// Clamping t to 0..1 measures to the nearer end point once p lies beyond the segment, which gives
// the links round ends. a and b must differ, or the division is by zero.
double distanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Mirrors the point into one quadrant and measures its distance from an inner square of half-width
// 0.5 - 0.06 - 0.2 = 0.24. The point (0.9, 0.9) lies 0.16 outside on both axes, so 0.226 away, and
// is cut off by the rounded corner.
bool insideRoundedTile(Point p) {
    constexpr double margin = 0.06, radius = 0.2;
    const double qx = std::max(std::abs(p.x - 0.5) - (0.5 - margin - radius), 0.0);
    const double qy = std::max(std::abs(p.y - 0.5) - (0.5 - margin - radius), 0.0);
    return std::hypot(qx, qy) <= radius;
}

// Divides by the resulting alpha because colours are not premultiplied: white at 0.9 over an
// opaque 0.3 gives 0.9 + 0.3 * 0.1 = 0.93.
Colour over(Colour top, Colour bottom) {
    const double a = top.a + bottom.a * (1 - top.a);
    if (a <= 0) return {0, 0, 0, 0};
    auto mix = [&](double t, double b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), a};
}

// The colour of one point of the unit square.
Colour shade(Point p) {
    static const Point nodes[] = {{0.5, 0.27}, {0.27, 0.7}, {0.73, 0.7}};
    Colour colour{0, 0, 0, 0};
    if (!insideRoundedTile(p)) return colour;
    const double t = (p.x + p.y) / 2;  // diagonal gradient, teal to deep blue
    colour = {0.05 + 0.05 * (1 - t), 0.55 - 0.3 * t, 0.65 + 0.15 * t, 1};
    for (int i = 0; i < 3; ++i)
        if (distanceToSegment(p, nodes[i], nodes[(i + 1) % 3]) < 0.028) colour = over({1, 1, 1, 0.9}, colour);
    // Drawn after the links, so that the opaque discs cover their ends.
    for (const Point& node : nodes) {
        const double d = std::hypot(p.x - node.x, p.y - node.y);
        if (d < 0.105) colour = {1, 1, 1, 1};
        if (d < 0.06) colour = {1.0, 0.62, 0.1, 1};
    }
    return colour;
}

bool writePng(const char* path, int size, const std::vector<unsigned char>& rgba) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so failures in the calls below end
    // in this branch too. The null tests come first because png_jmpbuf needs a valid png.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y)
        png_write_row(png, rgba.data() + static_cast<std::size_t>(y) * size * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may be written only on closing, so its result counts as well.
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png SIZE\n", argv[0]);
        return 2;
    }
    const int size = std::atoi(argv[2]);
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "%s: SIZE must be 16 to 1024\n", argv[0]);
        return 2;
    }
    std::vector<unsigned char> rgba(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Colour c = shade({(x + (sx + 0.5) / kSamples) / size, (y + (sy + 0.5) / kSamples) / size});
                    // Weighted by alpha, so that the transparent samples, which are black, do not
                    // darken the edges.
                    r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, a += c.a;
                }
            }
            unsigned char* pixel = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            const double n = kSamples * kSamples;
            // Dividing by a instead of n undoes the weighting: with 4 of 16 samples opaque at 0.5,
            // r is 2 and a is 4, which gives 128 here and 64 for alpha.
            pixel[0] = static_cast<unsigned char>(a > 0 ? std::lround(255 * r / a) : 0);
            pixel[1] = static_cast<unsigned char>(a > 0 ? std::lround(255 * g / a) : 0);
            pixel[2] = static_cast<unsigned char>(a > 0 ? std::lround(255 * b / a) : 0);
            pixel[3] = static_cast<unsigned char>(std::lround(255 * a / n));
        }
    }
    if (!writePng(argv[1], size, rgba)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
