#include "core/timecode.h"

#include <cstdio>
#include <cstring>

namespace feedviewer {
namespace {

constexpr std::int64_t kUnitsPerSecond = 10'000'000;
constexpr std::int64_t kUnitsPerDay = 86'400 * kUnitsPerSecond;

// Floor division and modulo, so that times before 1970 still give labels within the day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t floorMod(std::int64_t a, std::int64_t b) { return a - floorDiv(a, b) * b; }

void writeLabel(char* text, const char* format, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    char label[96];
    std::snprintf(label, sizeof label, format, static_cast<long long>(a), static_cast<long long>(b),
                  static_cast<long long>(c), static_cast<long long>(d));
    std::strncpy(text, label, kTimecodeTextSize - 1);
    text[kTimecodeTextSize - 1] = '\0';
}

void formatTimeOfDay(std::int64_t t, char* text, int n, int d) {
    const std::int64_t secondOfDay = floorMod(floorDiv(t, kUnitsPerSecond), 86'400);
    const std::int64_t subSecond_100us = floorMod(t, kUnitsPerSecond) / 1000;
    // Frame duration in 100 µs units, truncated: 333 at 29.97, so the last ms shows frame 30.
    const std::int64_t frameDuration_100us = n != 0 ? static_cast<std::int64_t>(static_cast<double>(d) / n * 10'000.0) : 0;
    const std::int64_t frame = frameDuration_100us > 0 ? subSecond_100us / frameDuration_100us : 0;
    writeLabel(text, "%02lld:%02lld:%02lld:%02lld", secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60, frame);
}

// SMPTE drop-frame label of a frame count since midnight: `dropped` frame numbers are skipped at
// the start of every minute that is not a multiple of ten.
void formatDropFrame(std::int64_t frames, char* text, int nominal_rate, int dropped) {
    const std::int64_t framesPerMinute = nominal_rate * 60 - dropped;
    const std::int64_t framesPer10Minutes = framesPerMinute * 10 + dropped;
    const std::int64_t tens = frames / framesPer10Minutes;
    const std::int64_t rest = frames % framesPer10Minutes;
    // The first minute of each ten keeps all its numbers; each later one loses `dropped`.
    std::int64_t number = frames + tens * 9 * dropped;
    if (rest >= nominal_rate * 60) number += dropped * ((rest - nominal_rate * 60) / framesPerMinute + 1);
    const std::int64_t perHour = nominal_rate * 3600;
    writeLabel(text, "%02lld:%02lld:%02lld;%02lld", number / perHour, number / (nominal_rate * 60) % 60,
               number / nominal_rate % 60, number % nominal_rate);
}

}  // namespace

void formatTimecode(std::int64_t t, char* text, int n, int d, int mode) {
    if (mode != kTimecodeDropFrame2997 && mode != kTimecodeDropFrameByRate) {
        formatTimeOfDay(t, text, n, d);
        return;
    }
    const std::int64_t timeOfDay = floorMod(t, kUnitsPerDay);
    const std::int64_t samples48k = timeOfDay * 48 / 10'000;
    const bool fast = mode == kTimecodeDropFrameByRate && d != 0 && static_cast<double>(n) / d > 40.0;
    if (fast)
        formatDropFrame(samples48k * 10 / 8008, text, 60, 4);
    else
        formatDropFrame(samples48k * 5 / 8008, text, 30, 2);
}

}  // namespace feedviewer
