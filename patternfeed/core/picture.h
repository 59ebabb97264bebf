// A picture as handed to the sender: pixels in one of the sender's formats.
#pragma once

#include <cstdint>
#include <vector>

#include "core/picture_format.h"

namespace patternfeed {

struct Picture {
    PixelFormat format = PixelFormat::UYVY;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

}  // namespace patternfeed
