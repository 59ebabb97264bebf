#include "core/rgba_to_yuv.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "test_support.h"

namespace {

using patternfeed::rgbaToP216;
using patternfeed::rgbaToUyvy;

struct PairCase {
    const char* name;
    std::array<std::uint8_t, 3> left;
    std::array<std::uint8_t, 3> right;
    std::array<std::uint8_t, 4> uyvy;   // U, Y0, V, Y1
    std::array<std::uint16_t, 4> p216;  // Y0, Y1, Cb, Cr
};

// Values worked out by hand from the conversion formulas.
const PairCase kPairs[] = {
    {"white", {255, 255, 255}, {255, 255, 255}, {128, 235, 128, 235}, {56075, 56075, 32768, 32768}},
    {"black", {0, 0, 0}, {0, 0, 0}, {128, 16, 128, 16}, {0, 0, 32768, 32768}},
    // 0.257*255+16 = 81.535; -0.148*255+128 = 90.26; 0.439*255+128 = 239.945
    {"red", {255, 0, 0}, {255, 0, 0}, {90, 81, 239, 81}, {16776, 16776, 23106, 61425}},
    // Chroma of a pair comes from its left pixel only.
    {"black then white", {0, 0, 0}, {255, 255, 255}, {128, 16, 128, 235}, {0, 56075, 32768, 32768}},
    {"white then red", {255, 255, 255}, {255, 0, 0}, {128, 235, 128, 81}, {56075, 16776, 32768, 32768}},
};

TEST(RgbaToYuv, PixelPairsGiveTheFormulaValues) {
    for (const auto& c : kPairs) {
        const std::vector<std::uint8_t> rgba = {c.left[0], c.left[1], c.left[2], 7, c.right[0], c.right[1], c.right[2], 200};
        std::vector<std::uint8_t> uyvy(4), p216(8);
        rgbaToUyvy(rgba.data(), 2, 1, uyvy.data());
        rgbaToP216(rgba.data(), 2, 1, p216.data());
        EXPECT_EQ(uyvy, std::vector<std::uint8_t>(c.uyvy.begin(), c.uyvy.end())) << c.name;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(p216[i * 2] | p216[i * 2 + 1] << 8, c.p216[i]) << c.name << " value " << i;
    }
}

// The vector path must give the bytes of the scalar formulas for every pixel, whatever the width
// (multiples of eight and not), the row split over threads, and alpha.
TEST(RgbaToYuv, UyvyMatchesTheFormulasOnRandomPictures) {
    struct Size {
        int width, height, threads;
    };
    for (const Size size : {Size{1920, 36, 1}, Size{1920, 36, 5}, Size{642, 7, 3}, Size{10, 3, 0}, Size{2, 1, 1}}) {
        const auto rgba = patternfeed_test::randomBytes(static_cast<std::size_t>(size.width) * size.height * 4, size.width);
        std::vector<std::uint8_t> uyvy(static_cast<std::size_t>(size.width) * size.height * 2, 0xAA);
        rgbaToUyvy(rgba.data(), size.width, size.height, uyvy.data(), size.threads);
        for (std::size_t pair = 0; pair < uyvy.size() / 4; ++pair) {
            const std::uint8_t* l = &rgba[pair * 8];
            const std::uint8_t* r = l + 4;
            const std::uint8_t* out = &uyvy[pair * 4];
            ASSERT_EQ(out[0], patternfeed::uyvyCb(l[0], l[1], l[2])) << size.width << " pair " << pair;
            ASSERT_EQ(out[1], patternfeed::uyvyLuma(l[0], l[1], l[2])) << size.width << " pair " << pair;
            ASSERT_EQ(out[2], patternfeed::uyvyCr(l[0], l[1], l[2])) << size.width << " pair " << pair;
            ASSERT_EQ(out[3], patternfeed::uyvyLuma(r[0], r[1], r[2])) << size.width << " pair " << pair;
        }
    }
}

// Every grey level and every pure primary ramp, where a rounding slip would show first.
TEST(RgbaToYuv, UyvyMatchesTheFormulasOnEveryLevelOfEachChannel) {
    std::vector<std::uint8_t> rgba(256 * 4 * 4);
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 4; ++k) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(v) * 4 + k) * 4];
            p[0] = static_cast<std::uint8_t>(k == 0 || k == 3 ? v : 0);
            p[1] = static_cast<std::uint8_t>(k == 1 || k == 3 ? v : 0);
            p[2] = static_cast<std::uint8_t>(k == 2 || k == 3 ? v : 0);
        }
    std::vector<std::uint8_t> uyvy(256 * 4 * 2);
    rgbaToUyvy(rgba.data(), 256 * 4, 1, uyvy.data(), 1);
    for (std::size_t i = 0; i < 256 * 4; ++i) {
        const std::uint8_t* p = &rgba[i * 4];
        ASSERT_EQ(uyvy[i * 2 + 1], patternfeed::uyvyLuma(p[0], p[1], p[2])) << "pixel " << i;
    }
}

TEST(RgbaToYuv, P216HasALumaPlaneThenInterleavedChroma) {
    constexpr int kWidth = 4, kHeight = 2;
    std::vector<std::uint8_t> rgba(kWidth * kHeight * 4, 0);
    // Line 0: white, black, red, white; line 1: black everywhere.
    const std::uint8_t line0[] = {255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
    std::copy(std::begin(line0), std::end(line0), rgba.begin());
    std::vector<std::uint8_t> p216(kWidth * kHeight * 4);
    rgbaToP216(rgba.data(), kWidth, kHeight, p216.data());
    std::vector<int> words(p216.size() / 2);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = p216[i * 2] | p216[i * 2 + 1] << 8;
    const std::vector<int> expected = {
        56075, 0,     16776, 56075,  // luma line 0
        0,     0,     0,     0,      // luma line 1
        32768, 32768, 23106, 61425,  // Cb Cr line 0: white's pair, red's pair
        32768, 32768, 32768, 32768,  // Cb Cr line 1
    };
    EXPECT_EQ(words, expected);
}

}  // namespace
