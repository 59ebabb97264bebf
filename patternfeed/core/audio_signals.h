// The test sound: 20 ms buffers of 1 kHz tone or white noise, the walking signal on 4 to 16
// channels, the beep at the start of an animation and the clicks that mark the frames of the
// A/V-sync animations. Samples are functions of (level, sample index); the audio thread only
// picks and sends a buffer each tick.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/audio_settings.h"
#include "core/noise_generator.h"
#include "core/on_air_frame.h"

namespace patternfeed {

inline constexpr int kAudioSampleRate = 48000;
inline constexpr int kSamplesPerTick = 960;  // 20 ms
inline constexpr int kTickMs = 20;
inline constexpr int kChannelStrideBytes = kSamplesPerTick * 4;
inline constexpr int kMaxAudioChannels = 16;
inline constexpr int kTicksPerChannelStep = 100;  // the walking signal moves every 2 s
inline constexpr int kMarkSamples = 48000;        // beep and click buffer length

// Timecodes count 100 ns units; one tick's buffer spans 200,000 of them.
inline constexpr std::int64_t kTimecodeUnitsPerSecond = 10'000'000;
inline constexpr std::int64_t kTickTimecodeUnits = kTimecodeUnitsPerSecond * kSamplesPerTick / kAudioSampleRate;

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

// SyncTrack: silence on every channel but the first, which clicks as the marked frames of an
// A/V-sync animation go on air.
enum class AudioBufferChoice { Base, Walking, Beep, SyncTrack };

// What one tick sends; f is the animation's next-frame index.
AudioBufferChoice chooseAudioBuffer(int audio_sync_mode, bool animation_running, int f, int channel_count);

// Timecode of the first marked frame that goes on air within [from, until), counted on from the
// frame on air one interval a frame; nothing when none does or when frames are not paced beyond
// the one on air.
std::optional<std::int64_t> syncMarkWithin(int audio_sync_mode, const OnAirFrame& on_air, std::int64_t from,
                                           std::int64_t until);

// Animation state the audio reads each tick, without locking.
struct AnimationView {
    bool running = false;
    int next_frame = 0;
    int audio_sync_mode = -1;
    OnAirFrame on_air;
};

// One audio thread's buffers and counters. `tick` builds what is due and returns the planar
// samples to send, channel c at c * 960 floats.
class AudioSynthesizer {
public:
    AudioSynthesizer();

    // On the audio thread, for the buffer whose first sample has `timecode`. A new level reaches
    // the tone through the settings' regenerate flag, so the buffer being sent is never rewritten
    // from another thread.
    const float* tick(AudioSettings& settings, const AnimationView& animation, std::int64_t timecode);

    int rotation() const { return rotation_; }

private:
    void buildTone(float level_db);
    void buildNoise(float level_db);
    void buildWalking(int channel_count);
    void buildSyncTrack(const AnimationView& animation, std::int64_t timecode);

    std::vector<float> base_;        // 2 channels, the same samples on both
    std::vector<float> walking_;     // 16 channels, one of them carrying the signal
    std::vector<float> sync_track_;  // 16 channels, the first carrying the clicks
    std::vector<float> beep_;
    std::vector<float> click_;
    bool base_built_ = false;
    NoiseGenerator noise_;
    int rotation_ = 3;
    int walk_ticks_ = 0;
    // Timecode of the last click's first sample; a click that starts late in one buffer ends in
    // the next.
    std::optional<std::int64_t> click_timecode_;
};

}  // namespace patternfeed
