/*
 * Creates a libsoundio context and gives it to the caller only once its backend is connected.
 */
#include "core/audio/soundio_context.h"

#include <cstdio>
#include <string>

namespace screenfeed {

audio::SoundioContext connectSoundio() {
    audio::SoundioContext context(soundio_create());
    if (!context) {
        std::fputs("out of memory B\n", stderr);
        return nullptr;
    }
    // Set before connecting, since a backend such as PulseAudio announces the name when it
    // connects.
    context->app_name = program_invocation_short_name;
    std::string error;
    if (!audio::connectSoundioBackend(context.get(), &error)) {
        std::fprintf(stderr, "error connecting: %s\n", error.c_str());
        return nullptr;
    }
    return context;
}

}  // namespace screenfeed
