// Pictures made of horizontal bands of patches (colour bars): each patch a solid colour or a ramp
// between two colours, in whatever three-component code values the picture uses.
#pragma once

#include <array>
#include <vector>

namespace patternfeed_resources {

using Components = std::array<int, 3>;

struct Patch {
    int width;
    Components first;
    Components last;  // equal to first for a solid patch; a ramp goes from first to last
};

inline Patch solid(int width, Components colour) { return {width, colour, colour}; }
inline Patch ramp(int width, Components from, Components to) { return {width, from, to}; }

struct Band {
    int lines;
    std::vector<Patch> patches;
};

using BandLayout = std::vector<Band>;

// Calls visit(x, y, components) for every pixel, left to right and top to bottom.
template <class Visit>
void forEachPixel(const BandLayout& layout, Visit&& visit) {
    int y = 0;
    for (const Band& band : layout) {
        for (int line = 0; line < band.lines; ++line, ++y) {
            int x = 0;
            for (const Patch& patch : band.patches) {
                for (int i = 0; i < patch.width; ++i, ++x) {
                    Components value = patch.first;
                    if (patch.width > 1)
                        for (int c = 0; c < 3; ++c)
                            value[c] += ((patch.last[c] - patch.first[c]) * 2 * i + (patch.width - 1)) /
                                        (2 * (patch.width - 1));
                    visit(x, y, value);
                }
            }
        }
    }
}

}  // namespace patternfeed_resources
