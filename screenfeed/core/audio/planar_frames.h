// One capture pass's interleaved frames turned into the planar frame that the sink sends.
#pragma once

#include "core/audio/audio_frame_sink.h"

namespace screenfeed {

// Planar buffer of one pass: 10,000,000 bytes, allocated once and kept.
inline constexpr int kPlanarBufferSamples = 10'000'000 / static_cast<int>(sizeof(float));

// Writes sentChannelCount(stream_channels, all_channels) planes of `frame_count` samples from the
// interleaved `source` into `planar` (silence of the same shape when `mute`), hands them to the
// sink with a channel stride of 4 x frame_count bytes, and returns their peak level.
// `planar` holds at least that many planes; frame_count x stream_channels fits kPlanarBufferSamples.
float deinterleaveAndSend(const float* source, int frame_count, int stream_channels, int sample_rate,
                          bool all_channels, bool mute, float* planar, AudioFrameSink& sink);

}  // namespace screenfeed
