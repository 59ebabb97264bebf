// The audio sender thread: one 20 ms buffer every 20 ms on the engine's sender, the deadlines
// counted from the first tick and never re-based.
#pragma once

#include <atomic>

#include "core/audio_signals.h"

namespace patternfeed {

struct AudioThreadFlags {
    std::atomic<bool> run{false};
    std::atomic<bool> alive{false};
};

AudioThreadFlags& audioThreadFlags();

// The process-wide synthesizer; its buffers and counters survive restarts.
AudioSynthesizer& audioSynthesizer();

// Body of the audio sender thread. `sender_ready` tells whether a sender exists or a video frame
// went out since the threads started; `send` sends one tick's buffer of `channels` channels.
void runAudioSenderThread(bool (*sender_ready)(), void (*send)(const float* samples, int channels));

}  // namespace patternfeed
