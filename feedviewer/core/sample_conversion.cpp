/*
 * Scales float samples to 16 bits, truncating toward zero and clamping before the narrowing cast.
 */
#include "core/sample_conversion.h"

#include <algorithm>
#include <cmath>

namespace feedviewer {
namespace {

constexpr double kFullScale = 29490.0;
constexpr double kKneeSlope = 364.1000061035156;

std::int16_t held(double value) { return static_cast<std::int16_t>(std::clamp(std::trunc(value), -32768.0, 32767.0)); }

}  // namespace

std::int16_t directSampleValue(float value) {
    const double v = value;
    // Only the excess over 1.0 takes the gentler slope: 1.5 gives trunc(0.5 x 364.1) = 182, plus
    // 29490, so 29672.
    if (v > 1.0) return held(std::trunc((v - 1.0) * kKneeSlope) + kFullScale);
    if (v < -1.0) return held(std::trunc((v + 1.0) * kKneeSlope) - kFullScale);
    return held(v * kFullScale);
}

std::int16_t reconstructedSampleValue(float value) { return held(static_cast<double>(value) * 32767.0); }

}  // namespace feedviewer
