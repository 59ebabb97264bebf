// A libsoundio context connected to the chosen backend, and its default output device.
#pragma once

#include "audio/soundio_backend.h"

namespace audio {

struct SoundioConnection {
    SoundioContext context;
    SoundioDevice device;
};

// Connects and picks the default output device; on failure the connection is empty and error
// says why in one line.
SoundioConnection connectDefaultOutput(std::string* error);

}  // namespace audio
