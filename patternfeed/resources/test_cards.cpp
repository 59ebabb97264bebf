#include <cmath>

#include "drawn_pictures.h"

namespace patternfeed_resources {
namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

constexpr Rgb kColours75[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                              {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
constexpr Rgb kColours100[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};

// Grid squares of 60 pixels: 32 x 18 over the picture, so lines meet the edges evenly.
void geometryGrid(RgbCanvas& c, Rgb colour) {
    for (int x = 0; x <= kW; x += 60) c.fillRect(x - 1, 0, 2, kH, colour);
    for (int y = 0; y <= kH; y += 60) c.fillRect(0, y - 1, kW, 2, colour);
}

// Alternating blocks along the edges, for judging overscan and edge sharpness.
void castellations(RgbCanvas& c) {
    for (int i = 0; i < kW / 60; ++i) {
        const Rgb colour = i % 2 == 0 ? kWhite : kBlack;
        c.fillRect(i * 60, 0, 60, 30, colour);
        c.fillRect(i * 60, kH - 30, 60, 30, i % 2 == 0 ? kBlack : kWhite);
    }
    for (int j = 0; j < kH / 60; ++j) {
        const Rgb colour = j % 2 == 0 ? kBlack : kWhite;
        c.fillRect(0, j * 60, 30, 60, colour);
        c.fillRect(kW - 30, j * 60, 30, 60, j % 2 == 0 ? kWhite : kBlack);
    }
}

void checkerboard(RgbCanvas& c, int x0, int y0, int cells, int cell) {
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
            c.fillRect(x0 + i * cell, y0 + j * cell, cell, cell, (i + j) % 2 == 0 ? kWhite : kBlack);
}

}  // namespace

RgbCanvas testCard() {
    RgbCanvas c(kW, kH, grey(96));
    geometryGrid(c, grey(200));
    castellations(c);

    // The circle touches the picture's top and bottom grid lines: round only at the right aspect.
    const int cx = kW / 2, cy = kH / 2, radius = 480;
    c.fillDisc(cx, cy, radius, grey(64));
    c.ring(cx, cy, radius, 6, kWhite);

    c.centredText(cx, 110, 5, "PATTERNFEED", kWhite);
    // 75% colour bars across the upper part of the circle.
    for (int i = 0; i < 7; ++i) c.fillRect(cx - 420 + i * 120, 200, 120, 160, kColours75[i]);
    // Eleven grey steps, 0% to 100%.
    for (int i = 0; i <= 10; ++i) c.fillRect(cx - 440 + i * 80, 380, 80, 100, grey((255 * i + 5) / 10));
    // Centre cross.
    c.fillRect(cx - 200, cy - 1, 400, 2, kWhite);
    c.fillRect(cx - 1, cy - 60, 2, 120, kWhite);
    // The picture size, white on black.
    const std::string size = sizeLabel(kW, kH);
    c.fillRect(cx - 360, 600, 720, 140, kBlack);
    c.centredText(cx, 621, 14, size, kWhite);
    // Full colour corner patches.
    c.fillRect(90, 90, 150, 150, kColours100[0]);
    c.fillRect(kW - 240, 90, 150, 150, kColours100[1]);
    c.fillRect(90, kH - 240, 150, 150, kColours100[2]);
    c.fillRect(kW - 240, kH - 240, 150, 150, kWhite);
    // Fine-line patches left and right of the circle.
    for (int x = 0; x < 120; ++x) c.fillRect(180 + x, 480, 1, 120, x % 2 == 0 ? kWhite : kBlack);
    for (int y = 0; y < 120; ++y) c.fillRect(kW - 300, 480 + y, 120, 1, y % 2 == 0 ? kWhite : kBlack);
    c.centredText(cx, 800, 4, "TEST CARD 16:9", kWhite);
    return c;
}

RgbCanvas testCardOriginal() {
    RgbCanvas c(kW, kH, kBlack);
    c.frameRect(0, 0, kW, kH, 4, kWhite);
    // Safe areas: 93% action, 90% title, and the centred 4:3 frame.
    auto safeArea = [&](double fraction, Rgb colour) {
        const int w = static_cast<int>(std::lround(kW * fraction)), h = static_cast<int>(std::lround(kH * fraction));
        c.frameRect((kW - w) / 2, (kH - h) / 2, w, h, 2, colour);
    };
    safeArea(0.93, {0, 200, 0});
    safeArea(0.90, {200, 200, 0});
    c.frameRect((kW - 1440) / 2, 0, 1440, kH, 2, grey(128));
    // Dots every 60 pixels.
    for (int y = 60; y < kH; y += 60)
        for (int x = 60; x < kW; x += 60) c.fillRect(x - 2, y - 2, 4, 4, grey(160));
    // Corner checkerboards.
    checkerboard(c, 8, 8, 4, 40);
    checkerboard(c, kW - 168, 8, 4, 40);
    checkerboard(c, 8, kH - 168, 4, 40);
    checkerboard(c, kW - 168, kH - 168, 4, 40);
    // Diagonals and circle through the centre.
    const int cx = kW / 2, cy = kH / 2;
    c.line(0, 0, kW, kH, 2, grey(128));
    c.line(kW, 0, 0, kH, 2, grey(128));
    c.ring(cx, cy, 400, 4, kWhite);
    c.ring(cx, cy, 200, 2, kWhite);
    c.fillRect(0, cy - 1, kW, 2, kWhite);
    c.fillRect(cx - 1, 0, 2, kH, kWhite);
    // Full colours along the top, an 8-step grey scale along the bottom.
    for (int i = 0; i < 6; ++i) c.fillRect(360 + i * 200, 100, 200, 100, kColours100[i]);
    for (int i = 0; i < 8; ++i) c.fillRect(400 + i * 140, 880, 140, 100, grey(255 * i / 7));
    const std::string size = sizeLabel(kW, kH);
    c.fillRect(cx - 300, cy + 60, 600, 110, kBlack);
    c.centredText(cx, cy + 75, 11, size, kWhite);
    c.centredText(cx, cy - 150, 5, "TEST CARD B", kWhite);
    return c;
}

}  // namespace patternfeed_resources
