/*
 * Connects a libsoundio context and returns it with the backend's default output device. An
 * environment variable can name one backend, which is then the only one tried; otherwise
 * libsoundio picks. connectDefaultOutput depends on its order: create, connect, flush events, look
 * up the device, check its probe result. A failing step fills error and returns an empty
 * connection, and the locals release what was already acquired.
 */
#include "soundio_connection.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <strings.h>

namespace audio {
namespace {

struct BackendName {
    const char* name;
    SoundIoBackend backend;
};

constexpr BackendName kBackendNames[] = {
    {"jack", SoundIoBackendJack},
    {"pulseaudio", SoundIoBackendPulseAudio},
    {"alsa", SoundIoBackendAlsa},
    {"dummy", SoundIoBackendDummy},
};

constexpr const char* kBackendChoiceVariable = "RVX_AUDIO_BACKEND";

// Notices that hold for the whole process are printed once, however many queues are opened.
void noticeOnce(std::once_flag& flag, const char* line) {
    // The flag belongs to the caller, one per notice, so printing one does not silence the other.
    std::call_once(flag, [line] { std::fprintf(stderr, "audio: %s\n", line); });
}

std::once_flag no_realtime_notice;
std::once_flag dummy_output_notice;

void reportNoRealtimePriority() {
    noticeOnce(no_realtime_notice, "the output thread runs without real-time priority; playback "
                                   "may break up under load");
}

const char* chosenBackend() {
    // An empty variable counts as unset, which leaves the choice to libsoundio.
    const char* choice = std::getenv(kBackendChoiceVariable);
    return choice == nullptr || *choice == '\0' ? nullptr : choice;
}

}  // namespace

bool connectSoundioBackend(SoundIo* soundio, std::string* error) {
    const char* choice = chosenBackend();
    if (choice == nullptr) {
        // Tries the available backends in turn with the dummy last, so success does not mean that
        // a sound card exists.
        const int result = soundio_connect(soundio);
        if (result != SoundIoErrorNone) {
            *error = std::string("no audio backend connects: ") + soundio_strerror(result);
            return false;
        }
        return true;
    }
    for (const BackendName& entry : kBackendNames) {
        // Case is ignored, so ALSA matches alsa; if the named backend fails to connect, no other
        // is tried.
        if (strcasecmp(choice, entry.name) != 0) continue;
        const int result = soundio_connect_backend(soundio, entry.backend);
        if (result != SoundIoErrorNone) {
            *error = std::string("cannot connect to ") + soundio_backend_name(entry.backend) +
                     " (" + kBackendChoiceVariable + "=" + choice + "): " + soundio_strerror(result);
            return false;
        }
        return true;
    }
    *error = std::string(kBackendChoiceVariable) + "=\"" + choice +
             "\" names no audio backend (jack, pulseaudio, alsa or dummy)";
    return false;
}

SoundioConnection connectDefaultOutput(std::string* error) {
    SoundioContext context(soundio_create());
    if (!context) {
        *error = "out of memory for the audio library";
        return {};
    }
    context->app_name = program_invocation_short_name;
    context->emit_rtprio_warning = reportNoRealtimePriority;
    if (!connectSoundioBackend(context.get(), error)) return {};
    // Dummy output asked for by name is expected and gets no notice.
    if (context->current_backend == SoundIoBackendDummy && chosenBackend() == nullptr) {
        noticeOnce(dummy_output_notice, "no sound server or sound card found; playing into "
                                        "libsoundio's silent dummy output");
    }
    // libsoundio fills its device list while handling events; before this flush, no default device
    // index is available.
    soundio_flush_events(context.get());

    const char* backend = soundio_backend_name(context->current_backend);
    const int index = soundio_default_output_device_index(context.get());
    if (index < 0) {
        *error = std::string(backend) + " has no output device";
        return {};
    }
    SoundioDevice device(soundio_get_output_device(context.get(), index));
    if (!device) {
        *error = std::string("out of memory for the output device of ") + backend;
        return {};
    }
    if (device->probe_error != SoundIoErrorNone) {
        *error = std::string("cannot use output \"") + device->name + "\" (" + backend +
                 "): " + soundio_strerror(device->probe_error);
        return {};
    }
    // Members are destroyed in reverse order, so the device reference goes before the context it
    // came from.
    return SoundioConnection{std::move(context), std::move(device)};
}

}  // namespace audio
