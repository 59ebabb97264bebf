/*
 * Describes the bar and ramp pictures as bands of patches holding code values, then packs such
 * layouts into raw or RGB pixels. The converters walk a layout with forEachPixel and write each
 * pixel at its own place, so a layout must fit the width and height passed along with it.
 * Components carries no mark of its colour space: the SMPTE and ramp layouts hold Y Cb Cr for
 * toUyvy and toRgb, while the HDR layout holds R'G'B' for toP216, and the compiler cannot catch a
 * mix-up.
 */
#include "colour_bars.h"

#include <algorithm>
#include <cmath>

namespace patternfeed_resources {
namespace {

// RP 219 patches, Y Cb Cr.
constexpr Components kGrey40 = {104, 128, 128};
constexpr Components kWhite75 = {180, 128, 128};
constexpr Components kYellow75 = {168, 44, 136};
constexpr Components kCyan75 = {145, 147, 44};
constexpr Components kGreen75 = {133, 63, 52};
constexpr Components kMagenta75 = {63, 193, 204};
constexpr Components kRed75 = {51, 109, 212};
constexpr Components kBlue75 = {28, 212, 120};
constexpr Components kCyan100 = {188, 154, 16};
constexpr Components kWhite100 = {235, 128, 128};
constexpr Components kPlusI = {61, 103, 157};
constexpr Components kBlue100 = {32, 240, 118};
constexpr Components kYellow100 = {219, 16, 138};
constexpr Components kPlusQ = {35, 174, 152};
constexpr Components kRed100 = {63, 102, 240};
constexpr Components kVideoBlack = {16, 128, 128};
constexpr Components kGrey15 = {49, 128, 128};
constexpr Components kPlugeMinus2 = {12, 128, 128};
constexpr Components kPlugePlus2 = {20, 128, 128};
constexpr Components kPlugePlus4 = {25, 128, 128};

// Bar widths at 1920: side panels of 240 and seven bars whose edges stay on pixel pairs.
constexpr int kSide = 240;
// The widths add up to 1440, which with two side panels of 240 makes 1920. The middle bar takes
// the 4 pixels left over by six bars of 206, and even widths keep each edge on an even x.
constexpr std::array<int, 7> kBars = {206, 206, 206, 204, 206, 206, 206};

std::uint8_t byte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// The index counts 16-bit words, not bytes, and the low byte goes first: 4096 is stored as 0x00,
// 0x10.
void putWord(std::vector<std::uint8_t>& out, std::size_t index, int value) {
    value = std::clamp(value, 0, 65535);
    out[index * 2] = static_cast<std::uint8_t>(value & 0xFF);
    out[index * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
}

Components rgb10(int level) { return {level, level, level}; }

// The seven bars of full colours at one level over black 64 (10-bit).
std::vector<Patch> hdrBarRow(int level, int side_level) {
    // White, yellow, cyan, green, magenta, red, blue: the same order as the top row of the SMPTE
    // bars.
    const Components colours[7] = {{level, level, level}, {level, level, 64}, {64, level, level}, {64, level, 64},
                                   {level, 64, level},    {level, 64, 64},    {64, 64, level}};
    std::vector<Patch> row = {solid(kSide, rgb10(side_level))};
    for (int i = 0; i < 7; ++i) row.push_back(solid(kBars[static_cast<std::size_t>(i)], colours[i]));
    row.push_back(solid(kSide, rgb10(side_level)));
    return row;
}

}  // namespace

BandLayout smpteHdBarsLayout() {
    const Components top[7] = {kWhite75, kYellow75, kCyan75, kGreen75, kMagenta75, kRed75, kBlue75};
    Band row1{630, {solid(kSide, kGrey40)}};
    for (int i = 0; i < 7; ++i) row1.patches.push_back(solid(kBars[static_cast<std::size_t>(i)], top[i]));
    row1.patches.push_back(solid(kSide, kGrey40));

    // These come to 1234 and 1028 pixels, so that rows 2 and 3 still fill 1920 and their edges
    // line up with the bars above.
    const int six_bars = 1920 - 2 * kSide - kBars[0];
    const int five_bars = six_bars - kBars[6];
    Band row2{90, {solid(kSide, kCyan100), solid(kBars[0], kPlusI), solid(six_bars, kWhite75), solid(kSide, kBlue100)}};
    Band row3{90,
              {solid(kSide, kYellow100), solid(kBars[0], kPlusQ), ramp(five_bars, kVideoBlack, kWhite100),
               solid(kBars[6], kWhite100), solid(kSide, kRed100)}};
    // The uneven widths up to the last bar (310, 410, 174 and five of 68) add up to 1234, the
    // width of six bars. The four rows make 630 + 90 + 90 + 270 = 1080 lines.
    Band row4{270,
              {solid(kSide, kGrey15), solid(310, kVideoBlack), solid(410, kWhite100), solid(174, kVideoBlack),
               solid(68, kPlugeMinus2), solid(68, kVideoBlack), solid(68, kPlugePlus2), solid(68, kVideoBlack),
               solid(68, kPlugePlus4), solid(kBars[6], kVideoBlack), solid(kSide, kGrey15)}};
    return {row1, row2, row3, row4};
}

BandLayout lumaRampLayout() { return {{1080, {ramp(1920, kVideoBlack, kWhite100)}}}; }

BandLayout hdrPqBarsLayout() {
    constexpr int kPqWhite = 572;  // reference white, 203 cd/m2
    Band row3{90, {solid(kSide, rgb10(kPqWhite))}};
    constexpr std::array<int, 13> kSteps = {4, 64, 152, 239, 327, 414, 502, 590, 677, 765, 852, 940, 1019};
    int previous = 0;
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        // Rounding in pixel pairs and then doubling keeps the edges even. The first boundaries are
        // 110 and 222 and the last is exactly 1440; since each width is the difference of two
        // boundaries, rounding cannot change the total.
        const int boundary = 2 * static_cast<int>(std::lround((i + 1) * 720.0 / kSteps.size()));
        row3.patches.push_back(solid(boundary - previous, rgb10(kSteps[i])));
        previous = boundary;
    }
    row3.patches.push_back(solid(kSide, rgb10(kPqWhite)));

    Band row4{90, {solid(kSide, rgb10(64)), solid(206, rgb10(4)), ramp(1234, rgb10(4), rgb10(1019)), solid(kSide, rgb10(1019))}};
    // The 72 among the 68s brings the middle group to 480 pixels, so the row still fills 1920.
    Band row5{270,
              {solid(160, {568, 571, 381}), solid(160, {484, 566, 571}), solid(160, {474, 564, 368}),
               solid(68, rgb10(64)), solid(68, rgb10(48)), solid(68, rgb10(64)), solid(68, rgb10(80)),
               solid(68, rgb10(64)), solid(68, rgb10(99)), solid(72, rgb10(64)), solid(kSide, rgb10(kPqWhite)),
               solid(kSide, rgb10(64)), solid(160, {536, 361, 564}), solid(160, {530, 350, 256}),
               solid(160, {317, 236, 562})}};
    return {{90, hdrBarRow(940, 414)}, {540, hdrBarRow(kPqWhite, 414)}, row3, row4, row5};
}

std::vector<std::uint8_t> toUyvy(const BandLayout& layout, int width, int height) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 2);
    forEachPixel(layout, [&](int x, int y, const Components& ycc) {
        // Clearing the low bit of x finds the pair's start: pixels 4 and 5 both give byte 8 of the
        // line. The width must be even, or the last pair would run past its line.
        std::uint8_t* pair = &out[(static_cast<std::size_t>(y) * width + (x & ~1)) * 2];
        if (x % 2 == 0) {
            pair[0] = byte(ycc[1]);
            pair[1] = byte(ycc[0]);
            pair[2] = byte(ycc[2]);
        } else {
            pair[3] = byte(ycc[0]);
        }
    });
    return out;
}

RgbCanvas toRgb(const BandLayout& layout, int width, int height) {
    RgbCanvas canvas(width, height);
    forEachPixel(layout, [&](int x, int y, const Components& ycc) {
        const double ey = (ycc[0] - 16) / 219.0, pb = (ycc[1] - 128) / 224.0, pr = (ycc[2] - 128) / 224.0;
        // Clamping comes before rounding, so levels outside 16 to 235 are lost: luma 12 turns into
        // the same 0 as black at 16, while white at 180 becomes 191.
        auto level = [](double e) { return byte(static_cast<int>(std::lround(std::clamp(e, 0.0, 1.0) * 255))); };
        canvas.set(x, y, {level(ey + 1.5748 * pr), level(ey - 0.1873 * pb - 0.4681 * pr), level(ey + 1.8556 * pb)});
    });
    return canvas;
}

std::vector<std::uint8_t> toP216(const BandLayout& layout, int width, int height) {
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    // Two planes of one 16-bit word per pixel: all the luma first, then Cb and Cr in turn, each
    // pair of words serving two pixels.
    std::vector<std::uint8_t> out(plane * 4);
    forEachPixel(layout, [&](int x, int y, const Components& rgb) {
        const double r = (rgb[0] - 64) / 876.0, g = (rgb[1] - 64) / 876.0, b = (rgb[2] - 64) / 876.0;
        const double ey = 0.2627 * r + 0.6780 * g + 0.0593 * b;
        const std::size_t index = static_cast<std::size_t>(y) * width + x;
        // A grey level comes out as 64 times its 10-bit code: 64 gives 4096, 940 gives 60160 and 4
        // gives 256. Levels below black and above white therefore survive, unlike in toRgb.
        putWord(out, index, static_cast<int>(std::lround(4096 + 56064 * ey)));
        if (x % 2 == 0) {
            // Chroma is taken from the even pixel alone. The divisors are 2 * (1 - 0.0593) and 2 *
            // (1 - 0.2627), which hold both differences within half a unit of zero for colours
            // from 0 to 1; greys land on 32768.
            putWord(out, plane + index, static_cast<int>(std::lround(32768 + 57344 * (b - ey) / 1.8814)));
            putWord(out, plane + index + 1, static_cast<int>(std::lround(32768 + 57344 * (r - ey) / 1.4746)));
        }
    });
    return out;
}

}  // namespace patternfeed_resources
