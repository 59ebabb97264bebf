// How the queue's channels reach a device with another channel count: mono goes to every device
// channel; more channels than the device has fold onto it in turn (channel c onto c modulo the
// device's count, summed and limited); device channels beyond the queue's stay silent.
#pragma once

#include <algorithm>
#include <cstdint>

namespace audio {

inline std::int16_t foldedSample(const std::int16_t* frame, int channel_count, int device_channel,
                                 int device_channel_count) {
    if (channel_count == 1) return frame[0];
    if (channel_count <= device_channel_count) return device_channel < channel_count ? frame[device_channel] : 0;
    int sum = 0;
    for (int channel = device_channel; channel < channel_count; channel += device_channel_count) sum += frame[channel];
    return static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
}

}  // namespace audio
