#include "core/audio_signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace patternfeed {

float amplitudeForLevel(float level_db) { return static_cast<float>(std::pow(10.0, level_db / 20.0)); }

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

int nextRotation(int rotation, int channel_count) { return rotation == 0 ? channel_count - 1 : rotation - 1; }

AudioBufferChoice chooseAudioBuffer(int audio_sync_mode, bool animation_running, int f, int previous_f,
                                    int channel_count) {
    if (audio_sync_mode == 8) return f % 30 == 14 ? AudioBufferChoice::Click : AudioBufferChoice::Silence;
    if (audio_sync_mode == 7)
        return f % 32 == 0 && f == previous_f ? AudioBufferChoice::Click : AudioBufferChoice::Silence;
    if (animation_running && f == 1 && channel_count <= 3) return AudioBufferChoice::Beep;
    return channel_count > 2 ? AudioBufferChoice::Walking : AudioBufferChoice::Base;
}

AudioSynthesizer::AudioSynthesizer()
    : base_(2 * kSamplesPerTick, 0.0f),
      walking_(kMaxAudioChannels * kSamplesPerTick, 0.0f),
      beep_(makeBeep()),
      click_(makeClick()),
      silence_(kMarkSamples, 0.0f) {}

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

const float* AudioSynthesizer::tick(AudioSettings& settings, const AnimationView& animation) {
    const AudioType type = settings.type.load();
    const float level_db = settings.level_db.load();
    if (!base_built_ || settings.regenerate.exchange(false)) {
        if (type == AudioType::Tone) buildTone(level_db);
    }
    if (type == AudioType::Noise) buildNoise(level_db);

    const int channel_count = settings.channel_count.load();
    const int f = animation.next_frame;
    const AudioBufferChoice choice =
        chooseAudioBuffer(animation.audio_sync_mode, animation.running, f, previous_f_.exchange(f), channel_count);

    const float* samples = base_.data();
    switch (choice) {
        case AudioBufferChoice::Base: break;
        case AudioBufferChoice::Walking:
            buildWalking(channel_count);
            samples = walking_.data();
            break;
        case AudioBufferChoice::Beep: samples = beep_.data(); break;
        case AudioBufferChoice::Click: samples = click_.data(); break;
        case AudioBufferChoice::Silence: samples = silence_.data(); break;
    }

    if (channel_count == 4 || channel_count == 8 || channel_count == 16) {
        if (++walk_ticks_ >= kTicksPerChannelStep) {
            rotation_ = nextRotation(rotation_, channel_count);
            walk_ticks_ = 0;
        }
    }
    return samples;
}

}  // namespace patternfeed
