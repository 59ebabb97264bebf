/*
 * Sums the squares and tracks the largest magnitude of each channel as addFrames walks interleaved
 * 16-bit frames, then turns them into RMS and peak fractions of full scale in take. Taking clears
 * the totals, so each reading covers only the frames added since the previous one.
 */
#include "level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace audio {
namespace {

constexpr double kFullScale = 32768.0;

}  // namespace

LevelMeter::LevelMeter(int channel_count) : channel_count_(channel_count) {}

void LevelMeter::addFrames(const std::int16_t* interleaved, int frame_count) {
    for (int frame = 0; frame < frame_count; ++frame) {
        const std::int16_t* samples = interleaved + static_cast<std::ptrdiff_t>(frame) * channel_count_;
        for (int channel = 0; channel < channel_count_; ++channel) {
            const int value = samples[channel];
            // The largest square, 32768 squared or 1,073,741,824, still fits an int; the running
            // sum is 64-bit.
            sum_of_squares_[channel] += value * value;
            peak_magnitude_[channel] = std::max(peak_magnitude_[channel], std::abs(value));
        }
    }
    frame_count_ += frame_count;
}

int LevelMeter::take(std::span<ChannelLevel> levels) {
    const int filled = std::min<int>(channel_count_, static_cast<int>(levels.size()));
    for (int channel = 0; channel < filled; ++channel) {
        ChannelLevel& level = levels[channel];
        if (frame_count_ == 0) {
            level = ChannelLevel{};
            continue;
        }
        const double mean_square = static_cast<double>(sum_of_squares_[channel]) / frame_count_;
        level.average_power = static_cast<float>(std::sqrt(mean_square) / kFullScale);
        level.peak_power = static_cast<float>(peak_magnitude_[channel] / kFullScale);
    }
    // Clears every channel, even those that levels had no room for.
    frame_count_ = 0;
    sum_of_squares_.fill(0);
    peak_magnitude_.fill(0);
    return filled;
}

}  // namespace audio
