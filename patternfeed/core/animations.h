// The ten 150-frame animations. Each frame is a pure function of (kind, frame index, the
// resource pictures the kind draws over); the noise kinds also draw from one generator, frame
// after frame, each frame skipping ahead to its own place in the sequence. All frames are
// 1920x1080 UYVY.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/noise_generator.h"
#include "core/pattern_state.h"
#include "core/picture_format.h"

namespace patternfeed {

inline constexpr int kAnimationKindCount = 10;  // kinds 1 to 10
inline constexpr std::size_t kAnimationFramesBytes = kPatternUyvyBytes * kAnimationFrameCount;

// One UYVY pixel pair in memory order U, Y0, V, Y1.
using UyvyPair = std::array<std::uint8_t, 4>;
inline constexpr UyvyPair kBackgroundPair = {0xB8, 0x17, 0x7A, 0x17};
inline constexpr UyvyPair kDarkRedPair = {0x73, 0x27, 0xB8, 0x27};
inline constexpr UyvyPair kWhitePair = {0x80, 0xFF, 0x80, 0xFF};

// The pictures a kind draws on, converted to UYVY; frames of kind 1 are read one by one.
struct AnimationSources {
    std::vector<std::vector<std::uint8_t>> pictures;
    NoiseGenerator noise;  // the generator as it stands before frame 0
};

using FramePainter = void (*)(const AnimationSources& sources, int a, std::uint8_t* frame);

struct AnimationKind {
    std::string_view title;  // item title in the animation pop-up
    FramePainter paint;
    std::vector<std::string_view> pictures;  // PNG resources drawn over, loaded once per build
    std::uint64_t noise_draws_per_frame;     // generator values one frame uses
};

// Indexed by kind - 1.
const std::array<AnimationKind, kAnimationKindCount>& animationKinds();

// Line of the moving band of kinds 2 and 6 at frame a (1080 puts it below the picture).
int bandLine(int a);
// Left pixel of the moving bar of kinds 4, 5 and 6 at frame a.
int barPixel(int a);

// Loads the pictures a kind draws over; `noise` is where the noise kinds start drawing.
AnimationSources loadAnimationSources(int kind, const NoiseGenerator& noise, int threads = 0);

// Fills the 150 frames (each kPatternUyvyBytes, one after the other) for a kind, computing frames
// on up to `threads` threads (0: one per core). Frames whose resource cannot be read stay as
// they were. `noise` (the process-wide generator of the noise kinds) moves on past the values
// the frames used.
void buildAnimationFrames(int kind, std::uint8_t* frames, NoiseGenerator& noise, int threads = 0);

// The process-wide generator of the noise kinds, seeded with 1 at its first use.
NoiseGenerator& animationNoiseGenerator();

}  // namespace patternfeed
