#include "core/audio_sender.h"

#include <chrono>
#include <thread>

#include "common/clock.h"
#include "core/pattern_state.h"

namespace patternfeed {
namespace {

// Time of the first tick; tick n falls due 20 n ms after it.
std::int64_t first_tick_ms = 0;
std::int64_t ticks_sent = 0;

AnimationView currentAnimation() {
    const PatternState& pattern = patternState();
    return {pattern.running_kind.load() != 0, pattern.next_frame.load(), pattern.audio_sync_mode.load()};
}

}  // namespace

AudioThreadFlags& audioThreadFlags() {
    static AudioThreadFlags flags;
    return flags;
}

AudioSynthesizer& audioSynthesizer() {
    static AudioSynthesizer synthesizer;
    return synthesizer;
}

void runAudioSenderThread(bool (*sender_ready)(), void (*send)(const float* samples, int channels)) {
    AudioThreadFlags& flags = audioThreadFlags();
    flags.alive = true;
    while (!sender_ready()) {
        if (!flags.run) {
            flags.alive = false;
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    AudioSettings& settings = audioSettings();
    while (flags.run) {
        if (!settings.enabled || settings.channel_count == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        if (first_tick_ms == 0) first_tick_ms = common::wallClockMs();
        common::waitUntilMs(first_tick_ms + ticks_sent * kTickMs);
        ++ticks_sent;
        const float* samples = audioSynthesizer().tick(settings, currentAnimation());
        send(samples, settings.channel_count);
    }
    flags.alive = false;
}

}  // namespace patternfeed
