// A libsoundio context and device with their owners, and the connection to the backend that
// RVX_AUDIO_BACKEND names (jack, pulseaudio, alsa, dummy), else libsoundio's own order.
#pragma once

#include <soundio/soundio.h>

#include <memory>
#include <string>

namespace audio {

struct SoundioContextDeleter {
    void operator()(SoundIo* soundio) const { soundio_destroy(soundio); }
};
struct SoundioDeviceDeleter {
    void operator()(SoundIoDevice* device) const { soundio_device_unref(device); }
};
using SoundioContext = std::unique_ptr<SoundIo, SoundioContextDeleter>;
using SoundioDevice = std::unique_ptr<SoundIoDevice, SoundioDeviceDeleter>;

// Connects `soundio` to the chosen backend; false with a one-line reason in error when it does
// not connect or RVX_AUDIO_BACKEND names no backend.
bool connectSoundioBackend(SoundIo* soundio, std::string* error);

}  // namespace audio
