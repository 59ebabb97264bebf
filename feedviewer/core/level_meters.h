// The four level meters: peak levels read from the audio queue as it plays, and the refresh that
// redraws only meters whose value changed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace feedviewer {

inline constexpr int kMeterCount = 4;

struct LevelMeters {
    std::array<std::atomic<float>, kMeterCount> currentLevels{};  // linear peak, full scale 1.0
    std::array<float, kMeterCount> shownLevels{1.0f, 1.0f, 1.0f, 1.0f};  // main thread only
    std::atomic<int> levelsSeen{0};                  // set by the first reading of the run
    std::atomic<std::int64_t> lastLevelsTime_ms{0};
    std::int64_t lastMeterDraw_ms = 0;               // receive thread only
    std::atomic<int> resetRequested{0};              // shown levels forced back on the next drawing
};

// Current levels to 0, shown levels to 1 so that the next drawing updates every meter.
void resetLevelMeters(LevelMeters& meters);

// Copies the peaks of the first min(channels, 4) channels.
void updateLevels(LevelMeters& meters, const float* peaks, int channels, std::int64_t now_ms);

// Run after every capture: true when the meters should be redrawn now (at most every 250 ms).
// Without any reading in this run the meters fall to zero after 2 s.
bool refreshMeters(LevelMeters& meters, std::int64_t now_ms);

// The meters' dBFS scale: the marks drawn, and where a level stands on it, from 0 at the foot
// (-60 dBFS and below) to 1 at full scale. The top 20 dB take 60% of the length, so that the
// marks a level is lined up by stay apart.
inline constexpr int kMeterMarks_dBFS[] = {0, -6, -12, -18, -20, -30, -40, -60};
inline constexpr double kMeterFloor_dBFS = -60.0;
double levelToDbfs(double linear_peak);  // -inf for silence
double meterPosition(double dbfs);

// What one meter shows besides its level: the highest recent peak, which holds for two seconds
// and then falls back to the level, and a clip mark that stays for three seconds after a peak
// at full scale. Main thread.
class MeterBallistics {
public:
    static constexpr std::int64_t kPeakHold_ms = 2000;
    static constexpr std::int64_t kClipHold_ms = 3000;

    void update(float level, std::int64_t now_ms);
    void reset();
    float level() const { return level_; }
    float peak() const { return peak_; }
    bool clipped(std::int64_t now_ms) const { return clipAt_ms_ >= 0 && now_ms - clipAt_ms_ < kClipHold_ms; }

private:
    float level_ = 0.0f;
    float peak_ = 0.0f;
    std::int64_t peakAt_ms_ = 0;
    std::int64_t clipAt_ms_ = -1;
};

// Main thread: the meters whose shown value differs; calls `set(index, level)` for each.
template <typename Setter>
void meterDrawing(LevelMeters& meters, Setter set) {
    if (meters.resetRequested.exchange(0) != 0) meters.shownLevels.fill(1.0f);
    for (int i = 0; i < kMeterCount; ++i) {
        const float level = meters.currentLevels[static_cast<std::size_t>(i)];
        if (meters.shownLevels[static_cast<std::size_t>(i)] != level) {
            set(i, level);
            meters.shownLevels[static_cast<std::size_t>(i)] = level;
        }
    }
}

}  // namespace feedviewer
