// A copy of the picture in the display cache, taken under its lock and saved at leisure, so that
// encoding a still never holds back the receive thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/display_cache.h"

namespace feedviewer {

struct StillPicture {
    int width = 0;
    int height = 0;
    int layout = kLayoutBGRA;
    std::vector<std::uint8_t> bytes;  // rows packed back to back, as in the display cache
    bool highDefinition = true;       // the source's Y'CbCr matrix: BT.709, else BT.601
};

// Bytes of a packed picture: UYVY two a pixel, BGRA four, P216 two planes of two.
std::size_t packedPictureBytes(int width, int height, int layout);

// The cached picture at its own size and layout; nothing before the cache holds a picture. The
// picture stays waiting for the display.
std::optional<StillPicture> copyCachedPicture(DisplayCache& cache);

}  // namespace feedviewer
