// A libsoundio context connected to a backend, and its default output device. The backend is the
// one RVX_AUDIO_BACKEND names (jack, pulseaudio, alsa, dummy), else libsoundio's own order.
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

struct SoundioConnection {
    SoundioContext context;
    SoundioDevice device;
};

// Connects and picks the default output device; on failure the connection is empty and error
// says why in one line.
SoundioConnection connectDefaultOutput(std::string* error);

}  // namespace audio
