// The test sound: 20 ms buffers of 1 kHz tone or white noise, the walking signal on 4 to 16
// channels, and the beep and click that mark the A/V-sync animations. Samples are functions of
// (level, sample index); the audio thread only picks and sends a buffer each tick.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/audio_settings.h"
#include "core/noise_generator.h"

namespace patternfeed {

inline constexpr int kAudioSampleRate = 48000;
inline constexpr int kSamplesPerTick = 960;  // 20 ms
inline constexpr int kTickMs = 20;
inline constexpr int kChannelStrideBytes = kSamplesPerTick * 4;
inline constexpr int kMaxAudioChannels = 16;
inline constexpr int kTicksPerChannelStep = 100;  // the walking signal moves every 2 s
inline constexpr int kMarkSamples = 48000;        // beep length; click and silence buffers too

// 10^(level / 20).
float amplitudeForLevel(float level_db);

// A sin(2 pi (n mod 48) / 48): 1 kHz at 48 kHz, in phase at the start of every buffer.
float toneSample(float amplitude, std::int64_t n);

// A (x 2^-30 - 1) for a generator value x in 0 to 2^31 - 1: uniform in [-A, A).
float noiseSample(float amplitude, std::uint32_t x);

// Full-scale 1 kHz sine, 48,000 samples.
std::vector<float> makeBeep();
// 48,000 samples, zero but the first 960: a full-scale 3 kHz sine, sin(2 pi n / 16).
std::vector<float> makeClick();

// Channel that carries the signal with N (4, 8, 16) channels at rotation index r.
int walkingSignalChannel(int channel_count, int rotation);

// Rotation index after a step: r - 1, or channel count - 1 when r is 0.
int nextRotation(int rotation, int channel_count);

enum class AudioBufferChoice { Base, Walking, Beep, Click, Silence };

// What one tick sends. f is the animation's next-frame index, previous_f the value seen at the
// previous tick (-1 after an animation start).
AudioBufferChoice chooseAudioBuffer(int audio_sync_mode, bool animation_running, int f, int previous_f,
                                    int channel_count);

// Animation state the audio reads each tick, without locking.
struct AnimationView {
    bool running = false;
    int next_frame = 0;
    int audio_sync_mode = -1;
};

// One audio thread's buffers and counters. `tick` builds what is due and returns the planar
// samples to send, channel c at c * 960 floats.
class AudioSynthesizer {
public:
    AudioSynthesizer();

    // On the audio thread. A new level reaches the tone through the settings' regenerate flag, so
    // the buffer being sent is never rewritten from another thread.
    const float* tick(AudioSettings& settings, const AnimationView& animation);

    // After an animation starts, the previous frame index seen is forgotten (any thread).
    void forgetPreviousFrame() { previous_f_ = -1; }

    int rotation() const { return rotation_; }

private:
    void buildTone(float level_db);
    void buildNoise(float level_db);
    void buildWalking(int channel_count);

    std::vector<float> base_;        // 2 channels, the same samples on both
    std::vector<float> walking_;     // 16 channels, one of them carrying the signal
    std::vector<float> beep_;
    std::vector<float> click_;
    std::vector<float> silence_;
    bool base_built_ = false;
    NoiseGenerator noise_;
    int rotation_ = 3;
    int walk_ticks_ = 0;
    std::atomic<int> previous_f_{-1};
};

}  // namespace patternfeed
