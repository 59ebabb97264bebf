// Level metering of the frames a queue plays: per channel the sum of squares and the largest
// magnitude since the last reading. Plain state, locked by its owner; no allocation.
#pragma once

#include "audio/audio_output_queue.h"

#include <array>
#include <cstdint>
#include <span>

namespace audio {

class LevelMeter {
public:
    static constexpr int kMaxChannels = 32;

    explicit LevelMeter(int channel_count);

    void addFrames(const std::int16_t* interleaved, int frame_count);

    // Levels since the last take (all 0 when nothing has played), then starts a new reading.
    int take(std::span<ChannelLevel> levels);

private:
    int channel_count_;
    std::int64_t frame_count_ = 0;
    std::array<std::int64_t, kMaxChannels> sum_of_squares_{};
    std::array<int, kMaxChannels> peak_magnitude_{};
};

}  // namespace audio
