#include "core/audio_sender.h"

#include <chrono>
#include <thread>

#include "common/clock.h"
#include "core/pattern_state.h"

namespace patternfeed {
namespace {

constexpr std::int64_t kTickUs = kTickMs * 1000;
// A thread held up for longer than this starts its ticks afresh rather than catching up.
constexpr std::int64_t kMaxLagUs = 1'000'000;

// Tick n falls due 20 n ms after the first tick of the current stretch of sound.
class TickSchedule {
public:
    // Due time (us of the wall clock) of the next tick.
    std::int64_t next(std::int64_t now_us) {
        if (first_us_ == 0 || now_us - due() > kMaxLagUs) {
            first_us_ = now_us;
            ticks_ = 0;
        }
        return due();
    }
    void ticked() { ++ticks_; }
    // Sound switched off: the next tick starts a new stretch.
    void pause() { first_us_ = 0; }

private:
    std::int64_t due() const { return first_us_ + ticks_ * kTickUs; }

    std::int64_t first_us_ = 0;
    std::int64_t ticks_ = 0;
};

AnimationView currentAnimation() {
    const PatternState& pattern = patternState();
    return {pattern.running_kind.load() != 0, pattern.next_frame.load(), pattern.audio_sync_mode.load(), onAirFrame()};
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

void runAudioSenderThread(bool (*sender_ready)(), void (*send)(const float* samples, int channels, std::int64_t timecode)) {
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
    TickSchedule schedule;
    while (flags.run) {
        if (!settings.enabled || settings.channel_count == 0) {
            schedule.pause();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        const std::int64_t due_us = schedule.next(common::wallClockUs());
        common::waitUntilUs(due_us);
        schedule.ticked();
        const std::int64_t timecode = due_us * 10;
        const float* samples = audioSynthesizer().tick(settings, currentAnimation(), timecode);
        send(samples, settings.channel_count, timecode);
    }
    flags.alive = false;
}

}  // namespace patternfeed
