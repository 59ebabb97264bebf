// The still test patterns and the 16-bit HDR test picture, read from the program's resources.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/picture.h"
#include "core/pattern_state.h"

namespace patternfeed {

struct StillResource {
    std::string_view name;
    std::string_view type;  // "yuv" (raw UYVY), "png", or "P216" (raw 16-bit)
};

// Indexed by still-pattern index (0 bars ... 5 second test card).
inline constexpr std::array<StillResource, kStillPatternCount> kStillResources = {{
    {"bars", "yuv"},
    {"ramp", "yuv"},
    {"red", "png"},
    {"resolution_test", "png"},
    {"TestCard", "png"},
    {"TestCard-original", "png"},
}};

inline constexpr StillResource kHdrTestResource = {"HDRTestImage", "P216"};

// Reads a 1920x1080 still: raw files are copied (at most one picture's bytes; a short file leaves
// the rest black-zero), PNGs are converted to UYVY. nullopt when the resource cannot be read.
std::optional<Picture> loadStillResource(const StillResource& resource);

}  // namespace patternfeed
