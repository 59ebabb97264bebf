/*
 * Converts linear peaks to dBFS and to a place on the meter scale, and carries peaks from the
 * audio side to the drawing. updateLevels stores them in atomics, refreshMeters paces the redraws,
 * and each MeterBallistics keeps its own peak hold and clip time.
 */
#include "core/level_meters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace feedviewer {
namespace {
constexpr std::int64_t kMeterRefresh_ms = 250;
constexpr std::int64_t kSilenceAfter_ms = 2000;
}  // namespace

double levelToDbfs(double linear_peak) {
    if (linear_peak <= 0.0) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(linear_peak);
}

double meterPosition(double dbfs) {
    // dBFS and the position at each knee; straight between them.
    constexpr struct {
        double dbfs, position;
    } kKnees[] = {{-60.0, 0.0}, {-40.0, 0.1}, {-30.0, 0.22}, {-20.0, 0.4}, {0.0, 1.0}};
    // Written as a negation so that NaN lands at the foot too, along with -infinity.
    if (!(dbfs > kKnees[0].dbfs)) return 0.0;
    for (std::size_t i = 1; i < std::size(kKnees); ++i) {
        if (dbfs <= kKnees[i].dbfs) {
            const auto& low = kKnees[i - 1];
            const auto& high = kKnees[i];
            // For -25 dBFS, halfway between the knees at -30 and -20: 0.22 + 0.5 x 0.18 = 0.31.
            return low.position + (dbfs - low.dbfs) / (high.dbfs - low.dbfs) * (high.position - low.position);
        }
    }
    return 1.0;
}

void MeterBallistics::update(float level, std::int64_t now_ms) {
    level_ = level;
    // A peak of 0.8 followed by 0.3 holds for 1999 ms and drops to 0.3 at 2000.
    if (level >= peak_ || now_ms - peakAt_ms_ >= kPeakHold_ms) {
        peak_ = level;
        peakAt_ms_ = now_ms;
    }
    // Full scale within the rounding of the 16-bit output.
    if (level >= 0.9999f) clipAt_ms_ = now_ms;
}

void MeterBallistics::reset() { *this = MeterBallistics{}; }

void resetLevelMeters(LevelMeters& meters) {
    for (auto& level : meters.currentLevels) level = 0.0f;
    // Only a flag, because shownLevels belongs to the main thread; meterDrawing acts on it.
    meters.resetRequested = 1;
}

void updateLevels(LevelMeters& meters, const float* peaks, int channels, std::int64_t now_ms) {
    const int count = std::min(channels, kMeterCount);
    for (int i = 0; i < count; ++i) meters.currentLevels[static_cast<std::size_t>(i)] = peaks[i];
    meters.levelsSeen = 1;
    meters.lastLevelsTime_ms = now_ms;
}

bool refreshMeters(LevelMeters& meters, std::int64_t now_ms) {
    if (now_ms - meters.lastMeterDraw_ms < kMeterRefresh_ms) return false;
    if (meters.levelsSeen == 0 && now_ms - meters.lastLevelsTime_ms > kSilenceAfter_ms) resetLevelMeters(meters);
    meters.lastMeterDraw_ms = now_ms;
    return true;
}

}  // namespace feedviewer
