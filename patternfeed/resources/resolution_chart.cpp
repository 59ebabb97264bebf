#include <cmath>
#include <numbers>
#include <string>

#include "drawn_pictures.h"

namespace patternfeed_resources {
namespace {

constexpr double kPi = std::numbers::pi;

// Sine levels around mid grey with full-range peaks; the program maps 0..255 to luma 16..235.
std::uint8_t sineLevel(double phase) { return static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * std::cos(phase))); }

// Multiburst packets, in cycles per pixel: 1, 5, 10, 20, 25 and 30 MHz of the HD sampling rate
// (74.25 MHz), the same fractions of the sampling rate at UHD (4, 20, 40, 80, 100, 120 MHz).
constexpr double kBurstMhz[] = {1, 5, 10, 20, 25, 30};

void multiburst(RgbCanvas& c, int s, int top, int lines) {
    const int packet = 240 * s, gap = 16 * s;
    c.fillRect(40 * s, top, 120 * s, lines, kWhite);
    c.fillRect(160 * s, top, 120 * s, lines, kBlack);
    for (int i = 0; i < 6; ++i) {
        const int x0 = 280 * s + gap + i * (packet + gap);
        const double cycles_per_pixel = kBurstMhz[i] / 74.25;
        for (int x = 0; x < packet; ++x) {
            const std::uint8_t v = sineLevel(2 * kPi * cycles_per_pixel * x);
            for (int y = top; y < top + lines; ++y) c.set(x0 + x, y, grey(v));
        }
        const std::string label = std::to_string(static_cast<int>(kBurstMhz[i] * s * s)) + " MHZ";
        c.centredText(x0 + packet / 2, top + lines + 8 * s, 2 * s, label, kWhite);
    }
    c.text(40 * s, top - 24 * s, 2 * s, "MULTIBURST", kWhite);
}

// A horizontal chirp from 0 to the Nyquist frequency (0.5 cycles a pixel) over the width.
void horizontalSweep(RgbCanvas& c, int s, int top, int lines) {
    const int w = c.width();
    for (int x = 0; x < w; ++x) {
        const std::uint8_t v = sineLevel(kPi * x * static_cast<double>(x) / (2.0 * w));
        for (int y = top; y < top + lines; ++y) c.set(x, y, grey(v));
    }
    const char* labels[] = {"0", "0.25 NYQ", "0.5 NYQ", "0.75 NYQ"};
    for (int i = 0; i < 4; ++i) {
        const int x = w * i / 4;
        c.fillRect(x, top + lines, 2 * s, 12 * s, kWhite);
        c.text(x + 6 * s, top + lines + 4 * s, 2 * s, labels[i], kWhite);
    }
    c.text(40 * s, top - 24 * s, 2 * s, "HORIZONTAL SWEEP TO NYQUIST", kWhite);
}

// A vertical chirp from 0 to 0.5 cycles a line over the box.
void verticalSweep(RgbCanvas& c, int x0, int y0, int w, int h, int s) {
    for (int y = 0; y < h; ++y) {
        const std::uint8_t v = sineLevel(kPi * y * static_cast<double>(y) / (2.0 * h));
        for (int x = 0; x < w; ++x) c.set(x0 + x, y0 + y, grey(v));
    }
    c.text(x0, y0 - 24 * s, 2 * s, "VERTICAL SWEEP", kWhite);
}

// A circular zone plate: frequency rising from 0 at the centre to Nyquist at the rim.
void zonePlate(RgbCanvas& c, int cx, int cy, int radius, int s) {
    for (int y = -radius; y < radius; ++y)
        for (int x = -radius; x < radius; ++x) {
            const double r2 = static_cast<double>(x) * x + static_cast<double>(y) * y;
            if (r2 < static_cast<double>(radius) * radius) c.set(cx + x, cy + y, grey(sineLevel(kPi * r2 / (2.0 * radius))));
        }
    c.centredText(cx, cy - radius - 24 * s, 2 * s, "ZONE PLATE", kWhite);
}

// Patches of one- to three-pixel lines and a one-pixel checkerboard.
void fineLines(RgbCanvas& c, int x0, int y0, int s) {
    struct Kind {
        const char* label;
        int period;
        bool vertical;
        bool checker;
    };
    const Kind kinds[] = {{"1 PX V", 1, true, false},  {"2 PX V", 2, true, false},  {"3 PX V", 3, true, false},
                          {"1 PX H", 1, false, false}, {"2 PX H", 2, false, false}, {"1 PX CHECKER", 1, false, true}};
    const int box = 180 * s, step = 220 * s;
    for (int i = 0; i < 6; ++i) {
        const int bx = x0 + (i % 3) * step, by = y0 + (i / 3) * (box + 50 * s);
        for (int y = 0; y < box; ++y)
            for (int x = 0; x < box; ++x) {
                const int p = kinds[i].period;
                const bool on = kinds[i].checker ? ((x + y) % 2 == 0)
                                : kinds[i].vertical ? (x / p) % 2 == 0
                                                    : (y / p) % 2 == 0;
                c.set(bx + x, by + y, on ? kWhite : kBlack);
            }
        c.text(bx, by + box + 8 * s, 2 * s, kinds[i].label, kWhite);
    }
}

}  // namespace

RgbCanvas resolutionChart(int width, int height) {
    const int s = width / 1920;
    RgbCanvas c(width, height, grey(64));
    c.frameRect(0, 0, width, height, 1, kWhite);  // shows lost edge pixels
    c.text(40 * s, 24 * s, 3 * s, "RESOLUTION TEST " + sizeLabel(width, height), kWhite);
    multiburst(c, s, 110 * s, 150 * s);
    horizontalSweep(c, s, 340 * s, 110 * s);
    verticalSweep(c, 40 * s, 540 * s, 300 * s, 480 * s, s);
    fineLines(c, 400 * s, 540 * s, s);
    zonePlate(c, 1640 * s, 770 * s, 220 * s, s);
    return c;
}

std::string sizeLabel(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace patternfeed_resources
