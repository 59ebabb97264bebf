// An 8-bit RGB picture to draw the generated test pictures on, written out as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patternfeed_resources {

struct Rgb {
    std::uint8_t r, g, b;
};

inline constexpr Rgb kBlack = {0, 0, 0};
inline constexpr Rgb kWhite = {255, 255, 255};
inline constexpr Rgb grey(int level) {
    return {static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(level)};
}

class RgbCanvas {
public:
    RgbCanvas(int width, int height, Rgb background = kBlack);

    int width() const { return width_; }
    int height() const { return height_; }

    void set(int x, int y, Rgb colour);
    void fillRect(int x, int y, int w, int h, Rgb colour);
    // Outline of a rectangle, `thickness` pixels inside its edges.
    void frameRect(int x, int y, int w, int h, int thickness, Rgb colour);
    // A ring between radius - thickness / 2 and radius + thickness / 2.
    void ring(double cx, double cy, double radius, double thickness, Rgb colour);
    void fillDisc(double cx, double cy, double radius, Rgb colour);
    // A straight line of the given width.
    void line(double x0, double y0, double x1, double y1, double width, Rgb colour);
    // Text in the 5x7 font, each font pixel `scale` x `scale` pixels, from the top left corner.
    void text(int x, int y, int scale, std::string_view text, Rgb colour);
    static int textWidth(int scale, std::string_view text);
    // Text centred on (cx, top).
    void centredText(int cx, int y, int scale, std::string_view text, Rgb colour);

    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

    // Writes an 8-bit RGB PNG; false on failure.
    bool writePng(const std::string& path) const;

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace patternfeed_resources
