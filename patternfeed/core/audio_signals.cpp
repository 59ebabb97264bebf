/*
 * Makes the samples that the audio thread sends, one planar buffer per tick. A tick refreshes the
 * base signal, picks a buffer from the sync mode, the animation state and the channel count, and
 * returns a pointer into the synthesizer's own vectors. A later tick may overwrite those samples,
 * so they have to be sent first. Counters and the last click carry over, so ticks must run one at
 * a time and in timecode order.
 */
#include "core/audio_signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/pattern_state.h"

namespace patternfeed {

float amplitudeForLevel(float level_db) { return static_cast<float>(std::pow(10.0, level_db / 20.0)); }

// A buffer of 960 samples is 20 whole periods of 48, so it can repeat without a jump; taking n
// modulo 48 also keeps the sine's argument below one turn.
float toneSample(float amplitude, std::int64_t n) {
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(n % 48) / 48.0));
}

float noiseSample(float amplitude, std::uint32_t x) {
    return amplitude * static_cast<float>(static_cast<double>(x) * 0x1p-30 - 1.0);
}

std::vector<float> makeBeep() {
    std::vector<float> beep(kMarkSamples);
    for (int n = 0; n < kMarkSamples; ++n) beep[n] = toneSample(1.0f, n);
    return beep;
}

std::vector<float> makeClick() {
    std::vector<float> click(kMarkSamples, 0.0f);
    for (int n = 0; n < kSamplesPerTick; ++n)
        click[n] = static_cast<float>(std::sin(2.0 * std::numbers::pi * n / 16.0));
    return click;
}

// The rotation index is shared by all channel counts; one left over from a larger count is taken
// modulo the current one.
int walkingSignalChannel(int channel_count, int rotation) { return channel_count - 1 - rotation % channel_count; }

// Channels are counted down from the top, so a falling rotation moves the signal up: with 4
// channels, rotations 3, 2, 1, 0 give channels 0, 1, 2, 3, and then 3 starts again at channel 0.
int nextRotation(int rotation, int channel_count) { return rotation == 0 ? channel_count - 1 : rotation - 1; }

AudioBufferChoice chooseAudioBuffer(int audio_sync_mode, bool animation_running, int f, int channel_count) {
    if (audio_sync_mode == kSyncFlashKind || audio_sync_mode == kSyncBarKind) return AudioBufferChoice::SyncTrack;
    // The beep is one long run of samples: channel c reads from c * 960, a whole number of periods
    // in, so all channels sound the same.
    if (animation_running && f == 1 && channel_count <= 3) return AudioBufferChoice::Beep;
    // The base buffer holds two channels only; a larger count would read past its end.
    return channel_count > 2 ? AudioBufferChoice::Walking : AudioBufferChoice::Base;
}

std::optional<std::int64_t> syncMarkWithin(int audio_sync_mode, const OnAirFrame& on_air, std::int64_t from,
                                           std::int64_t until) {
    if (on_air.animation_frame < 0) return std::nullopt;
    // Frames already past `from` are skipped by count; one animation's worth of frames bounds the
    // search.
    int ahead = 0;
    // With frames 400,000 units apart and the frame on air 1,100,000 before `from`, ceil(2.75) = 3
    // starts the search at the frame 100,000 past `from`.
    if (on_air.frame_interval > 0.0 && on_air.timecode < from)
        ahead = static_cast<int>(std::ceil(static_cast<double>(from - on_air.timecode) / on_air.frame_interval));
    const int last = on_air.frame_interval > 0.0 ? ahead + kAnimationFrameCount : 0;
    for (int step = ahead; step <= last; ++step) {
        const auto timecode = on_air.timecode + static_cast<std::int64_t>(std::llround(step * on_air.frame_interval));
        // The window excludes `until`, so a mark right on the border belongs to the next tick
        // alone.
        if (timecode >= until) break;
        if (timecode >= from && isSyncMarkFrame(audio_sync_mode, (on_air.animation_frame + step) % kAnimationFrameCount))
            return timecode;
    }
    return std::nullopt;
}

AudioSynthesizer::AudioSynthesizer()
    : base_(2 * kSamplesPerTick, 0.0f),
      walking_(kMaxAudioChannels * kSamplesPerTick, 0.0f),
      sync_track_(kMaxAudioChannels * kSamplesPerTick, 0.0f),
      beep_(makeBeep()),
      click_(makeClick()) {}

void AudioSynthesizer::buildTone(float level_db) {
    const float amplitude = amplitudeForLevel(level_db);
    for (int n = 0; n < kSamplesPerTick; ++n) base_[n] = base_[kSamplesPerTick + n] = toneSample(amplitude, n);
    base_built_ = true;
}

void AudioSynthesizer::buildNoise(float level_db) {
    const float amplitude = amplitudeForLevel(level_db);
    for (int n = 0; n < kSamplesPerTick; ++n) base_[n] = base_[kSamplesPerTick + n] = noiseSample(amplitude, noise_.next());
    base_built_ = true;
}

void AudioSynthesizer::buildWalking(int channel_count) {
    std::fill(walking_.begin(), walking_.end(), 0.0f);
    const int channel = walkingSignalChannel(channel_count, rotation_);
    std::copy_n(base_.begin(), kSamplesPerTick, walking_.begin() + channel * kSamplesPerTick);
}

void AudioSynthesizer::buildSyncTrack(const AnimationView& animation, std::int64_t timecode) {
    if (const auto mark = syncMarkWithin(animation.audio_sync_mode, animation.on_air, timecode, timecode + kTickTimecodeUnits))
        click_timecode_ = mark;
    std::fill_n(sync_track_.begin(), kSamplesPerTick, 0.0f);
    if (!click_timecode_) return;
    // Sample of this buffer at which the click starts (negative once it started in an earlier one),
    // rounded to the nearest sample.
    const std::int64_t scaled = (*click_timecode_ - timecode) * kAudioSampleRate + kTimecodeUnitsPerSecond / 2;
    // Integer division truncates towards zero, so negative values are floored by hand. A mark
    // 100,000 units into this buffer gives 480; the next buffer sees it at -100,000 and gets -480,
    // so its samples 0 to 479 take click samples 480 to 959.
    const std::int64_t start = scaled >= 0 ? scaled / kTimecodeUnitsPerSecond
                                           : -((-scaled + kTimecodeUnitsPerSecond - 1) / kTimecodeUnitsPerSecond);
    for (std::int64_t n = std::max<std::int64_t>(start, 0); n < kSamplesPerTick && n - start < kSamplesPerTick; ++n)
        sync_track_[static_cast<std::size_t>(n)] = click_[static_cast<std::size_t>(n - start)];
}

const float* AudioSynthesizer::tick(AudioSettings& settings, const AnimationView& animation, std::int64_t timecode) {
    const AudioType type = settings.type.load();
    const float level_db = settings.level_db.load();
    // The tone is built on the first tick or on request, while noise is drawn afresh each tick and
    // so follows the level without the flag.
    if (!base_built_ || settings.regenerate.exchange(false)) {
        if (type == AudioType::Tone) buildTone(level_db);
    }
    if (type == AudioType::Noise) buildNoise(level_db);

    const int channel_count = settings.channel_count.load();
    const int f = animation.next_frame;
    const AudioBufferChoice choice = chooseAudioBuffer(animation.audio_sync_mode, animation.running, f, channel_count);

    const float* samples = base_.data();
    switch (choice) {
        case AudioBufferChoice::Base: break;
        case AudioBufferChoice::Walking:
            buildWalking(channel_count);
            samples = walking_.data();
            break;
        case AudioBufferChoice::Beep: samples = beep_.data(); break;
        case AudioBufferChoice::SyncTrack:
            buildSyncTrack(animation, timecode);
            samples = sync_track_.data();
            break;
    }

    // Steps after the buffer was built, so a new rotation is heard from the next tick on; it also
    // counts on while the sync track is sent.
    if (channel_count == 4 || channel_count == 8 || channel_count == 16) {
        if (++walk_ticks_ >= kTicksPerChannelStep) {
            rotation_ = nextRotation(rotation_, channel_count);
            walk_ticks_ = 0;
        }
    }
    return samples;
}

}  // namespace patternfeed
