#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "drawn_pictures.h"

namespace patternfeed_resources {
namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr int kFrames = 150;
constexpr Rgb kSlate = {24, 32, 64};
constexpr Rgb kAmber = {255, 176, 0};

}  // namespace

RgbCanvas animationFrame(int number) {
    RgbCanvas c(kW, kH, kSlate);
    for (int x = 0; x < kW; x += 120) c.fillRect(x, 0, 1, kH, {40, 52, 96});
    for (int y = 0; y < kH; y += 120) c.fillRect(0, y, kW, 1, {40, 52, 96});

    // A hand sweeping once round the dial in 150 frames.
    const double cx = 520, cy = 500, radius = 340;
    c.fillDisc(cx, cy, radius, {16, 20, 40});
    c.ring(cx, cy, radius, 8, kWhite);
    for (int i = 0; i < 30; ++i) {
        const double angle = 2 * std::numbers::pi * i / 30;
        const double inner = i % 5 == 0 ? radius - 60 : radius - 30;
        c.line(cx + inner * std::sin(angle), cy - inner * std::cos(angle), cx + (radius - 8) * std::sin(angle),
               cy - (radius - 8) * std::cos(angle), i % 5 == 0 ? 8 : 4, kWhite);
    }
    const double angle = 2 * std::numbers::pi * (number - 1) / kFrames;
    c.line(cx, cy, cx + (radius - 40) * std::sin(angle), cy - (radius - 40) * std::cos(angle), 12, kAmber);
    c.fillDisc(cx, cy, 18, kAmber);

    // The frame number, large.
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", number);
    c.text(1040, 170, 6, "FRAME", kWhite);
    c.text(1040, 250, 40, digits, kWhite);

    // A ball crossing the picture from left to right.
    const double ball_x = 80 + (kW - 160) * (number - 1) / static_cast<double>(kFrames - 1);
    c.fillRect(0, 900, kW, 4, grey(128));
    c.fillDisc(ball_x, 960, 50, kAmber);

    // One segment a frame along the bottom.
    for (int i = 0; i < number; ++i) c.fillRect(60 + i * 12, 1040, 10, 20, i + 1 == number ? kAmber : grey(160));
    c.text(60, 60, 4, "PATTERNFEED ANIMATION", kWhite);
    return c;
}

RgbCanvas avSyncBackground() {
    RgbCanvas c(kW, kH, grey(24));
    c.text(40, 40, 5, "A/V SYNC", kWhite);
    c.text(40, 100, 3, "FLASH AND CLICK EVERY 30 FRAMES", grey(200));
    // The lane of the growing bar (lines 640 to 819) with a scale of its 30 steps above it.
    c.fillRect(0, 636, kW, 2, grey(96));
    c.fillRect(0, 822, kW, 2, grey(96));
    for (int step = 1; step <= 30; ++step) {
        const int x = 64 * step - 1;
        c.fillRect(x - 1, 600, 2, 36, step == 16 ? kAmber : grey(180));
        if (step % 5 == 0 || step == 16) c.centredText(std::min(x, kW - 24), 570, 3, std::to_string(step), step == 16 ? kAmber : grey(200));
    }
    // Where the flash lights up, at the centre, above and below the lane.
    const Rgb guide = {80, 80, 110};
    c.fillRect(955, 20, 2, 580, guide);
    c.fillRect(963, 20, 2, 580, guide);
    c.fillRect(955, 860, 2, 200, guide);
    c.fillRect(963, 860, 2, 200, guide);
    return c;
}

}  // namespace patternfeed_resources
