/*
 * Takes the peak of a buffer's first channel and moves the displayed level towards it.
 */
#include "core/audio/level_meter.h"

#include <algorithm>

namespace screenfeed {
namespace {

constexpr double kMeterFallPerRefresh = 0.9;

}  // namespace

float firstChannelPeak(const float* planar, int channel_stride_bytes) {
    const int samples = channel_stride_bytes / static_cast<int>(sizeof(float));
    float peak = 0.0f;
    for (int i = 0; i < samples; ++i) peak = std::max(peak, planar[i]);
    return peak;
}

float nextMeterLevel(float meter_level, float peak_level) {
    // Equality falls too: at a steady peak of 0.5 the meter alternates between 0.5 and 0.45.
    if (meter_level < peak_level) return peak_level;
    return static_cast<float>(meter_level * kMeterFallPerRefresh);
}

}  // namespace screenfeed
