// The timecode label under the picture, from a frame's timecode (100 ns units).
#pragma once

#include <cstddef>
#include <cstdint>

namespace feedviewer {

inline constexpr std::size_t kTimecodeTextSize = 20;

// Drop-frame pop-up positions.
enum TimecodeMode : int {
    kTimecodeTimeOfDay = 0,        // HH:MM:SS:FF from the UTC time of day, frames at the source's rate
    kTimecodeDropFrame2997 = 1,    // HH:MM:SS;FF, SMPTE drop-frame counting at 29.97
    kTimecodeDropFrameByRate = 2,  // the same, at 59.94 for sources above 40 frames per second
};

// Writes the label into `text` (at least kTimecodeTextSize bytes). Modes other than 1 and 2 are
// the time of day. A frame rate without a usable frame duration (N = 0, or more than 10,000 frames
// per second) shows frame 00.
void formatTimecode(std::int64_t timecode_100ns, char* text, int rate_numerator, int rate_denominator, int mode);

}  // namespace feedviewer
