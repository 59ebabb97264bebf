/*
 * Splits one pass of interleaved frames into consecutive planes, or writes silence, then sends the
 * planes and measures the first one.
 */
#include "core/audio/planar_frames.h"

#include <algorithm>
#include <cstddef>

#include "core/audio/level_meter.h"
#include "core/audio/stream_choices.h"

namespace screenfeed {

float deinterleaveAndSend(const float* source, int frame_count, int stream_channels, int sample_rate,
                          bool all_channels, bool mute, float* planar, AudioFrameSink& sink) {
    const int channels = sentChannelCount(stream_channels, all_channels);
    const auto frames = static_cast<std::ptrdiff_t>(frame_count);
    if (mute) {
        std::fill_n(planar, channels * frames, 0.0f);
    } else {
        for (int channel = 0; channel < channels; ++channel) {
            float* plane = planar + channel * frames;
            const float* sample = source + channel;
            // Stepping by stream_channels also passes over channels that are not sent. Three
            // stereo frames L0 R0 L1 R1 L2 R2 become L0 L1 L2 R0 R1 R2.
            for (std::ptrdiff_t i = 0; i < frames; ++i, sample += stream_channels) plane[i] = *sample;
        }
    }
    const int channel_stride_bytes = frame_count * static_cast<int>(sizeof(float));
    sink.sendAudioFrame(planar, channels, sample_rate, channel_stride_bytes);
    return firstChannelPeak(planar, channel_stride_bytes);
}

}  // namespace screenfeed
