// Reading a device's samples as 32-bit float, whatever format the backend delivers: PulseAudio
// always offers float, but an ALSA hardware device may offer only integer samples.
#pragma once

#include <soundio/soundio.h>

namespace screenfeed {

// One sample at `sample` in the device's format, scaled to [-1, 1).
using SampleToFloat = float (*)(const char* sample);

// Null for a format this reader does not know.
SampleToFloat sampleReaderFor(SoundIoFormat format);

// Frames `frame_count` of `channel_count` areas (each stepped by its own step) written as
// interleaved float frames to `out`. Runs on the device thread: no allocation, no lock.
void interleaveAreas(const SoundIoChannelArea* areas, int channel_count, int frame_count, SampleToFloat read,
                     float* out);

}  // namespace screenfeed
