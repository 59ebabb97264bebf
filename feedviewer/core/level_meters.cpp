#include "core/level_meters.h"

#include <algorithm>

namespace feedviewer {
namespace {
constexpr std::int64_t kMeterRefresh_ms = 250;
constexpr std::int64_t kSilenceAfter_ms = 2000;
}  // namespace

void resetLevelMeters(LevelMeters& meters) {
    for (auto& level : meters.currentLevels) level = 0.0f;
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
