// What a capture asks of its input device: sample rate, sample format and channel layout, and
// how many of the layout's channels are sent. Pure functions of the device's description.
#pragma once

#include <soundio/soundio.h>

namespace screenfeed {

// Layouts wider than this are never opened: more channels than a sent frame may carry.
inline constexpr int kMaxCaptureChannels = 24;

struct StreamChoice {
    int sample_rate = 0;
    SoundIoFormat format = SoundIoFormatInvalid;
    SoundIoChannelLayout layout{};
};

// 48000 Hz when the device supports it, else 44100 Hz, else the upper end of its first range.
int chooseSampleRate(const SoundIoDevice& device);

// The first supported of: float 32, signed 32, 24, 16, float 64, unsigned 32, 24, 16 (each
// little-endian, then big-endian), signed 8, unsigned 8; else the device's first format.
SoundIoFormat chooseSampleFormat(const SoundIoDevice& device);

// With all channels, the first of the widest layouts of at most kMaxCaptureChannels channels
// (the first layout when none qualifies), printing the device's layouts on standard output.
// Otherwise stereo when the device has it, else its first layout.
SoundIoChannelLayout chooseCaptureLayout(const SoundIoDevice& device, bool all_channels);

StreamChoice chooseStream(const SoundIoDevice& device, bool all_channels);

// Channels sent of a stream with `stream_channels`: all of them with all channels on or when
// there are fewer than three, else the first two.
int sentChannelCount(int stream_channels, bool all_channels);

}  // namespace screenfeed
