// The audio sender thread: one 20 ms buffer every 20 ms on the engine's sender, each stamped with
// the moment its first sample is due. The deadlines count from the first tick after sound is
// switched on, so a pause is never made up for by a burst of the buffers it missed.
#pragma once

#include <atomic>
#include <cstdint>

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
// went out since the threads started; `send` sends one tick's buffer of `channels` channels with
// its timecode (100 ns units of the wall clock).
void runAudioSenderThread(bool (*sender_ready)(), void (*send)(const float* samples, int channels, std::int64_t timecode));

}  // namespace patternfeed
