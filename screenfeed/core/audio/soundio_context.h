// A libsoundio context for Screenfeed's audio, connected to the chosen backend.
#pragma once

#include "audio/soundio_backend.h"

namespace screenfeed {

// Null after one line on standard error when the context cannot be made or connected.
audio::SoundioContext connectSoundio();

}  // namespace screenfeed
