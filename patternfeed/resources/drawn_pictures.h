// The drawn test pictures: resolution charts, the two test cards, the animation frames and the
// A/V-sync background. Full-range RGB; the program converts them to Y'CbCr when it loads them.
#pragma once

#include <string>

#include "rgb_canvas.h"

namespace patternfeed_resources {

// Multiburst, horizontal and vertical frequency sweeps, a zone plate and fine-line patches, for
// 1920x1080 ("resolution_test") or 3840x2160 ("UHDTest").
RgbCanvas resolutionChart(int width, int height);

// Geometry grid, circle, colour and grey patches, the picture size written on it.
RgbCanvas testCard();
// A second card: safe-area frames, corner checkerboards, circle, full colours and an 8-step grey scale.
RgbCanvas testCardOriginal();

// Frame `number` (1 to 150) of the animation resource: a sweeping hand, a moving ball and the
// frame number written large.
RgbCanvas animationFrame(int number);

// Background of the A/V-sync animation: lanes and a scale for the growing bar and the flash.
RgbCanvas avSyncBackground();

// "1920x1080" for a canvas of that size.
std::string sizeLabel(int width, int height);

}  // namespace patternfeed_resources
