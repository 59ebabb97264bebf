// The pointer drawn into screen captures: our own arrow picture, its tip at (1, 3) from the
// picture's top-left corner, blended over the captured pixels; the big pointer at four times the
// size, from the same arrow drawn at four times the resolution.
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
    // How many times its size the big pointer is.
    static constexpr int kBigScale = 4;
    // The pictures' resource names in resources/screenfeed/: the pointer, and the big pointer's
    // picture at kBigScale times the resolution.
    static constexpr const char* kResourceName = "mac-osx-arrow-cursor.png";
    static constexpr const char* kBigResourceName = "mac-osx-arrow-cursor@4x.png";

    // An overlay that draws nothing (no picture could be read).
    PointerOverlay() = default;
    // `rgba`: width x height pixels of R, G, B, A (straight alpha).
    PointerOverlay(int width, int height, std::vector<std::uint8_t> rgba);
    // The picture read from a PNG file; nothing when the file cannot be read.
    static std::optional<PointerOverlay> fromPngFile(const std::string& path);

    // Gives the big pointer its own picture: `big`, kBigScale times this one's size. False (and
    // nothing changes) when it is not that size. Without it the big pointer repeats each pixel.
    bool setBigPicture(const PointerOverlay& big);

    int width() const { return normal_.width; }
    int height() const { return normal_.height; }

    // Blends the arrow (the big pointer when `big`) into a BGRA picture so that its tip lands on
    // pixel (tip_x, tip_y) of the picture; the parts outside the picture are cut off.
    void drawInto(std::uint8_t* bgra, int width, int height, int bytes_per_row, int tip_x, int tip_y, bool big) const;

private:
    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgba;
    };

    // Blends `picture`, each of its pixels `repeat` x `repeat` times, with its pixel (hot_x, hot_y)
    // on (tip_x, tip_y).
    static void blend(const Picture& picture, int repeat, int hot_x, int hot_y, std::uint8_t* bgra, int width,
                      int height, int bytes_per_row, int tip_x, int tip_y);

    Picture normal_;
    Picture big_;
};

}  // namespace screenfeed
