// The pointer drawn into screen captures: our own arrow picture, its tip at (1, 3) from the
// picture's top-left corner, blended over the captured pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace screenfeed {

class PointerOverlay {
public:
    // The arrow's tip, measured in the picture's pixels from its top-left corner.
    static constexpr int kHotSpotX = 1;
    static constexpr int kHotSpotY = 3;
    // The picture's resource name in resources/screenfeed/.
    static constexpr const char* kResourceName = "mac-osx-arrow-cursor.png";

    // An overlay that draws nothing (no picture could be read).
    PointerOverlay() = default;
    // `rgba`: width x height pixels of R, G, B, A (straight alpha).
    PointerOverlay(int width, int height, std::vector<std::uint8_t> rgba);
    // The picture read from a PNG file; nothing when the file cannot be read.
    static std::optional<PointerOverlay> fromPngFile(const std::string& path);

    int width() const { return width_; }
    int height() const { return height_; }

    // Blends the arrow, `scale` times its size, into a BGRA picture so that its tip lands on pixel
    // (tip_x, tip_y) of the picture; the parts outside the picture are cut off.
    void drawInto(std::uint8_t* bgra, int width, int height, int bytes_per_row, int tip_x, int tip_y,
                  int scale) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> rgba_;
};

}  // namespace screenfeed
