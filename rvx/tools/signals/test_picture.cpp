/*
 * Draws synthetic pictures and a tone into vectors supplied by the caller, and measures how far
 * two pictures differ in luma. Output depends on the arguments alone, so the same frame number
 * gives the same picture again. drawTestPicture builds colour bars with a moving box from a few
 * drawn lines and copies of them. The grain and noise pictures are packed at two bytes per pixel
 * and use a generator seeded from the frame number.
 */
#include "signals/test_picture.h"

#include "RVXlib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rvx::tools {
namespace {

struct Colour {
    std::uint8_t r, g, b;
};

// 75% bars: white, yellow, cyan, green, magenta, red, blue.
constexpr Colour kBars[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                             {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

struct Yuv {
    int y, u, v;
};

// Rounds to 8-bit limited-range BT.709. The white bar (191, 191, 191) gives y = 16 + 0.8588 * 191
// = 180 and u = v = 128, because the chroma weights sum to zero.
Yuv toYuv(const Colour& c) {
    const double r = c.r, g = c.g, b = c.b;
    return {static_cast<int>(std::lround(16 + (0.1826 * r + 0.6142 * g + 0.0620 * b))),
            static_cast<int>(std::lround(128 + (-0.1006 * r - 0.3386 * g + 0.4392 * b))),
            static_cast<int>(std::lround(128 + (0.4392 * r - 0.3989 * g - 0.0403 * b)))};
}

struct Box {
    int left = 0, top = 0, size = 0;
    bool contains(int x, int y) const { return x >= left && x < left + size && y >= top && y < top + size; }
};

Box boxFor(int width, int height, std::int64_t frame) {
    // A negative frame number gives an empty box, so only the bars are drawn.
    if (frame < 0) return {};
    const int size = std::max(8, height / 6);
    const int span = std::max(1, width - size);
    // Moves 8 pixels per frame and wraps before it would leave the picture. At 1920x1080 the size
    // is 180 and the span 1740: frame 100 has left = 800, frame 218 has 1744 % 1740 = 4.
    return {static_cast<int>((frame * 8) % span), height / 2 - size / 2, size};
}

Colour pixelAt(int x, int y, int width, const Box& box) {
    if (box.contains(x, y)) return {235, 235, 235};
    // At width 1920 the first bar ends at x = 274 (1918 / 1920 = 0) and x = 275 starts the second.
    // The limit of 6 keeps the index inside the table when x equals the width, as x + 1 does for
    // an odd width.
    return kBars[std::min(6, x * 7 / width)];
}

// Draws line y of every plane; lines differ only where the box is, so callers copy the rest.
void drawLine(std::uint32_t fourcc, int width, int height, int y, const Box& box, std::uint8_t* out) {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    if (fourcc == RVXlib_FourCC_type_BGRA) {
        std::uint8_t* row = out + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            const Colour c = pixelAt(x, y, width, box);
            row[4 * x] = c.b;
            row[4 * x + 1] = c.g;
            row[4 * x + 2] = c.r;
            // Alpha ramps from 0 at the left edge to 255 at the right, so lost or altered alpha
            // shows.
            row[4 * x + 3] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
        }
    } else if (fourcc == RVXlib_FourCC_type_P216) {
        auto* luma = reinterpret_cast<std::uint16_t*>(out) + static_cast<std::size_t>(y) * width;
        // The chroma plane starts right after width * height 16-bit luma samples and holds u and v
        // in turn, one pair for two pixels.
        auto* chroma = reinterpret_cast<std::uint16_t*>(out) + pixels + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; x += 2) {
            const Yuv a = toYuv(pixelAt(x, y, width, box));
            const Yuv b = toYuv(pixelAt(x + 1, y, width, box));
            // A ramp in the low bits, so that a path that loses the 16 bits shows.
            luma[x] = static_cast<std::uint16_t>(a.y * 256 + (x & 0xff));
            luma[x + 1] = static_cast<std::uint16_t>(b.y * 256 + ((x + 1) & 0xff));
            chroma[x] = static_cast<std::uint16_t>(a.u * 256 + 0x80);
            chroma[x + 1] = static_cast<std::uint16_t>(a.v * 256 + 0x80);
        }
    } else {
        std::uint8_t* row = out + static_cast<std::size_t>(y) * width * 2;
        for (int x = 0; x < width; x += 2) {
            const Yuv a = toYuv(pixelAt(x, y, width, box));
            const Yuv b = toYuv(pixelAt(x + 1, y, width, box));
            // Both pixels of a pair share the chroma of the left one.
            row[2 * x] = static_cast<std::uint8_t>(a.u);
            row[2 * x + 1] = static_cast<std::uint8_t>(a.y);
            row[2 * x + 2] = static_cast<std::uint8_t>(a.v);
            row[2 * x + 3] = static_cast<std::uint8_t>(b.y);
        }
    }
}

void copyLine(std::uint32_t fourcc, int width, int height, int from, int to, std::uint8_t* out) {
    const std::size_t line = static_cast<std::size_t>(width) * (fourcc == RVXlib_FourCC_type_BGRA ? 4 : 2);
    const int planes = fourcc == RVXlib_FourCC_type_P216 ? 2 : 1;
    for (int p = 0; p < planes; ++p) {
        std::uint8_t* plane = out + line * height * p;
        std::memcpy(plane + line * to, plane + line * from, line);
    }
}

// splitmix64: a fast generator whose output for a seed is the same on every machine.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

// Two samples of a nearly Gaussian grain of unit deviation: each the sum of four random bytes.
void unitGrain(Random& random, double& a, double& b) {
    const std::uint64_t bits = random.next();
    constexpr double kCentre = 2 * 255.0;
    // The deviation of the sum of four uniform bytes.
    constexpr double kDeviation = 147.8;
    // v must fit in 32 bits, because its top byte is taken without a mask.
    auto sum = [](std::uint64_t v) { return double((v & 255) + ((v >> 8) & 255) + ((v >> 16) & 255) + (v >> 24)); };
    // One byte has variance (256 * 256 - 1) / 12 = 5461.25; four give 21845, whose square root is
    // 147.8. A sum of 658 thus becomes (658 - 510) / 147.8, about 1.
    a = (sum(bits & 0xffffffff) - kCentre) / kDeviation;
    b = (sum(bits >> 32) - kCentre) / kDeviation;
}

std::uint8_t clampByte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

// Fills a UYVY picture with a gradient, a soft-edged moving disc, ripples and grain. The width
// must be even, as each step writes two pixels. Grain is drawn in a fixed order, so reordering the
// random calls changes the pictures.
void drawGrainPicture(int width, int height, std::int64_t frame, std::vector<std::uint8_t>& out) {
    constexpr double kLumaGrain = 3.0, kChromaGrain = 2.0;
    out.resize(static_cast<std::size_t>(width) * height * 2);
    Random random{static_cast<std::uint64_t>(frame) * 0x2545f4914f6cdd1dULL + 1};
    const double t = static_cast<double>(frame);
    const double disc_x = width * (0.3 + 0.4 * std::sin(t * 0.05)), disc_y = height * (0.5 + 0.2 * std::cos(t * 0.07));
    const double radius = height / 5.0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * width * 2;
        const double v_base = 128 + 24 * std::cos(M_PI * y / height);
        for (int x = 0; x < width; x += 2) {
            double luma[2];
            for (int i = 0; i < 2; ++i) {
                const double px = x + i;
                const double distance = std::hypot(px - disc_x, y - disc_y);
                // A logistic edge: close to 60 well inside the disc, 30 exactly on the radius and
                // near 0 far outside.
                const double disc = 60 / (1 + std::exp((distance - radius) / 6));
                const double ripple = 10 * std::sin(px / 37 + t * 0.2) * std::cos(y / 53.0);
                luma[i] = 40 + 130 * (0.6 * px / width + 0.4 * y / height) + disc + ripple;
            }
            double g0, g1, g2, g3;
            unitGrain(random, g0, g1);
            unitGrain(random, g2, g3);
            row[2 * x] = clampByte(128 + 30 * std::sin(M_PI * x / width) + kChromaGrain * g2);
            row[2 * x + 1] = clampByte(luma[0] + kLumaGrain * g0);
            row[2 * x + 2] = clampByte(v_base + kChromaGrain * g3);
            row[2 * x + 3] = clampByte(luma[1] + kLumaGrain * g1);
        }
    }
}

void drawNoisePicture(int width, int height, std::int64_t frame, std::vector<std::uint8_t>& out) {
    out.resize(static_cast<std::size_t>(width) * height * 2);
    Random random{static_cast<std::uint64_t>(frame) * 0x9e3779b97f4a7c15ULL + 7};
    for (std::size_t i = 0; i < out.size(); i += 8) {
        const std::uint64_t bits = random.next();
        std::memcpy(out.data() + i, &bits, std::min<std::size_t>(8, out.size() - i));
    }
}

// Draws at most two lines, one that crosses the box and one that does not, and copies the others
// from them. This works because a line's content depends on y only through the box.
void drawTestPicture(std::uint32_t fourcc, int width, int height, std::int64_t frame, std::vector<std::uint8_t>& out) {
    out.resize(static_cast<std::size_t>(width) * height * (fourcc == RVXlib_FourCC_type_UYVY ? 2 : 4));
    const Box box = boxFor(width, height, frame);
    int plain = -1, boxed = -1;
    for (int y = 0; y < height; ++y) {
        // model refers to the slot for this kind of line; -1 means that kind has not been drawn
        // yet.
        int& model = box.contains(box.left, y) && box.size > 0 ? boxed : plain;
        if (model < 0) {
            drawLine(fourcc, width, height, y, box, out.data());
            model = y;
        } else {
            copyLine(fourcc, width, height, model, y, out.data());
        }
    }
}

// -20 dB is an amplitude of 0.1. The phase comes from the absolute sample number, so consecutive
// buffers join up; at 48000 Hz one cycle takes 48 samples. Channels are stored one after another
// with the same values.
void drawTone(int sample_rate, int channels, int samples, std::int64_t first_sample, std::vector<float>& out) {
    out.resize(static_cast<std::size_t>(channels) * samples);
    const double amplitude = std::pow(10.0, -20.0 / 20.0);
    for (int i = 0; i < samples; ++i) {
        const double phase = 2.0 * M_PI * 1000.0 * static_cast<double>(first_sample + i) / sample_rate;
        const auto value = static_cast<float>(amplitude * std::sin(phase));
        for (int c = 0; c < channels; ++c) out[static_cast<std::size_t>(c) * samples + i] = value;
    }
}

// Compares luma only: the odd bytes of UYVY, a weighted sum for BGRA, and the first plane of
// 16-bit samples for other formats, with a peak of 65535. If each UYVY luma sample is off by 1,
// the result is 10 * log10(255 * 255) = 48.1 dB.
double lumaPsnr(std::uint32_t fourcc, int width, int height, const std::uint8_t* a, const std::uint8_t* b) {
    double sum = 0;
    double peak = 255.0;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    if (fourcc == RVXlib_FourCC_type_UYVY) {
        for (std::size_t i = 0; i < pixels; ++i) {
            const double d = static_cast<double>(a[2 * i + 1]) - b[2 * i + 1];
            sum += d * d;
        }
    } else if (fourcc == RVXlib_FourCC_type_BGRA) {
        for (std::size_t i = 0; i < pixels; ++i) {
            const double ya = 0.0722 * a[4 * i] + 0.7152 * a[4 * i + 1] + 0.2126 * a[4 * i + 2];
            const double yb = 0.0722 * b[4 * i] + 0.7152 * b[4 * i + 1] + 0.2126 * b[4 * i + 2];
            sum += (ya - yb) * (ya - yb);
        }
    } else {
        peak = 65535.0;
        const auto* la = reinterpret_cast<const std::uint16_t*>(a);
        const auto* lb = reinterpret_cast<const std::uint16_t*>(b);
        for (std::size_t i = 0; i < pixels; ++i) {
            const double d = static_cast<double>(la[i]) - lb[i];
            sum += d * d;
        }
    }
    // Equal luma would divide by zero below, so 99 stands for no difference.
    if (sum == 0) return 99.0;
    return 10.0 * std::log10(peak * peak / (sum / static_cast<double>(pixels)));
}

}  // namespace rvx::tools
