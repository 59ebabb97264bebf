// The capture's level: the peak of each buffer sent and the meter that follows it on screen.
#pragma once

namespace screenfeed {

// Largest value (not magnitude) among 0 and the first plane's samples; 0 for a plane of no sample.
float firstChannelPeak(const float* planar, int channel_stride_bytes);

// One display refresh of the meter: up at once to a higher peak, else down by a factor of 0.9.
float nextMeterLevel(float meter_level, float peak_level);

}  // namespace screenfeed
