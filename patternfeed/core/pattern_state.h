// Which picture the program sends: the still pattern, the running animation and the cycle.
// Written on the main thread; the video thread advances `next_frame`, the audio thread reads it.
#pragma once

#include <atomic>

namespace patternfeed {

// Still-pattern indexes; -1 marks a picture with no reload action (16-bit test, imported PNG).
enum StillPattern : int {
    kNoStillPattern = -1,
    kStillBars = 0,
    kStillRamp = 1,
    kStillRed = 2,
    kStillResolutionTest = 3,
    kStillTestCard = 4,
    kStillTestCardOriginal = 5,
};
inline constexpr int kStillPatternCount = 6;

inline constexpr int kAnimationFrameCount = 150;

// The A/V-sync animations, as their items of the animation pop-up (the audio-sync mode while one
// runs): a white flash, and a growing bar with a centre line.
inline constexpr int kSyncFlashKind = 7;
inline constexpr int kSyncBarKind = 8;

// The frames that a sync animation marks, and its click with them: the white flash of kind 7
// (a mod 32 = 0) and the centre line of kind 8 (a mod 30 = 15).
constexpr bool isSyncMarkFrame(int kind, int frame) {
    if (frame < 0) return false;
    if (kind == kSyncFlashKind) return frame % 32 == 0;
    if (kind == kSyncBarKind) return frame % 30 == 15;
    return false;
}

struct PatternState {
    std::atomic<int> still_pattern{kStillBars};
    std::atomic<int> running_kind{0};   // animation kind being sent, 0 for none
    std::atomic<int> next_frame{0};     // index of the next animation frame to hand over
    std::atomic<bool> resume_animation{false};
    std::atomic<int> audio_sync_mode{-1};  // animation pop-up item while one chosen there runs
    std::atomic<bool> cycle{false};
    int cycle_position = 0;
    int cycle_readings = 0;
    bool sixteen_bit_test = false;
};

PatternState& patternState();

}  // namespace patternfeed
