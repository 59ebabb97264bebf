// The 2:1 pre-scale to UYVY: the bytes of the formulas, for the vectorised pass and every width.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "capture/prescale.h"

namespace screenfeed {
namespace {

// Fills every pixel with one colour in B, G, R, A byte order. The alpha of 0x5a must leave no
// trace in the output, as the formulas use only the three colours.
std::vector<std::uint8_t> filled(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::vector<std::uint8_t> picture(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        picture[i] = b;
        picture[i + 1] = g;
        picture[i + 2] = r;
        picture[i + 3] = 0x5a;
    }
    return picture;
}

TEST(PrescaleTest, WhiteAndBlackUltraHdGiveTheLimitedRangeLevels) {
    struct Case {
        std::uint8_t level;
        std::uint8_t u, y, v;
    };
    // For white, U is floor((112 - 87 - 26) * 255 / 256) + 128 = -1 + 128 = 127, Y is floor(220 *
    // 255 / 256) + 16 = 235, and V is 128 because its factors add up to 0.
    for (const Case& c : {Case{255, 127, 235, 128}, Case{0, 128, 16, 128}}) {
        const std::vector<std::uint8_t> source = filled(3840, 2160, c.level, c.level, c.level);
        std::vector<std::uint8_t> out(1920 * 1080 * 2, 0);
        prescaleToUYVY(source.data(), 3840, 2160, out.data());
        // Four output bytes, U Y V Y, describe two output pixels, which share one U and one V.
        for (std::size_t i = 0; i < out.size(); i += 4) {
            ASSERT_EQ(out[i], c.u) << i;
            ASSERT_EQ(out[i + 1], c.y) << i;
            ASSERT_EQ(out[i + 2], c.v) << i;
            ASSERT_EQ(out[i + 3], c.y) << i;
        }
    }
}

TEST(PrescaleTest, TakesRowsFourKAndFourKPlusOneAndEveryOtherPixel) {
    // Each source pixel carries its own row and column, so that every output byte tells where it came from.
    const int width = 40, height = 12;
    std::vector<std::uint8_t> source(std::size_t(width) * height * 4);
    // The largest values are 39 * 6 = 234 and 11 * 20 = 220, so no byte wraps and different rows
    // or columns stay distinguishable.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &source[(std::size_t(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 6);
            p[1] = static_cast<std::uint8_t>(y * 20);
            p[2] = static_cast<std::uint8_t>(255 - x * 6);
        }
    std::vector<std::uint8_t> out(std::size_t(width / 2) * (height / 2) * 2);
    prescaleToUYVY(source.data(), width, height, out.data());
    for (int y = 0; y < height / 2; ++y) {
        // Output rows 0 to 5 come from source rows 0, 1, 4, 5, 8 and 9: two rows are taken, then
        // two are skipped.
        const int row = (y / 2) * 4 + y % 2;
        for (int x = 0; x < width / 2; x += 2) {
            // For output column x = 2 the pair is read from source columns 4 and 6. U comes from
            // the first pixel alone and V from the second alone, with no averaging.
            const std::uint8_t* p0 = &source[(std::size_t(row) * width + 2 * x) * 4];
            const std::uint8_t* p1 = &source[(std::size_t(row) * width + 2 * x + 2) * 4];
            // Integer division in C++ rounds towards zero, but the formulas round down: -1 has to
            // give -1, not 0, and -256 also gives -1.
            const auto floor256 = [](int v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); };
            const std::uint8_t* o = &out[(std::size_t(y) * (width / 2) + x) * 2];
            EXPECT_EQ(o[0], floor256(112 * p0[0] - 87 * p0[1] - 26 * p0[2]) + 128);
            EXPECT_EQ(o[1], floor256(16 * p0[0] + 157 * p0[1] + 47 * p0[2]) + 16);
            EXPECT_EQ(o[2], floor256(112 * p1[2] - 102 * p1[1] - 10 * p1[0]) + 128);
            EXPECT_EQ(o[3], floor256(16 * p1[0] + 157 * p1[1] + 47 * p1[2]) + 16);
        }
    }
}

TEST(PrescaleTest, VectorisedPassMatchesThePerPixelFormulasForAnyWidth) {
    // The fixed seed gives the same pictures on every run, so a mismatch can be repeated.
    std::mt19937 random(11);
    // Width 3842 gives 1921 output columns and 35 gives 17, both odd, while width 1 gives an
    // output of no bytes at all.
    for (const auto [width, height] : {std::pair{3840, 2160}, std::pair{3842, 10}, std::pair{2, 2}, std::pair{6, 5},
                                       std::pair{30, 7}, std::pair{35, 9}, std::pair{1, 4}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        std::vector<std::uint8_t> source(std::size_t(width) * height * 4);
        for (auto& byte : source) byte = static_cast<std::uint8_t>(random());
        // The bytes an odd last output column would hold stay untouched.
        const std::size_t out_size = std::size_t(width / 2) * (height / 2) * 2;
        // Both buffers start with the same filler, so bytes that neither pass writes compare
        // equal, while a byte written by just one of them normally shows up as a difference.
        std::vector<std::uint8_t> fast(out_size, 0xee), reference(out_size, 0xee);
        prescaleToUYVY(source.data(), width, height, fast.data());
        prescaleToUYVYPerPixel(source.data(), width, height, reference.data());
        ASSERT_EQ(fast, reference);
    }
}

TEST(PrescaleTest, AppliesOnlyToWidePicturesOnHighDensityDisplaysWhenAsked) {
    // The width has to exceed 1920, so 1921 is the first that qualifies, and either flag being
    // false is enough to refuse.
    EXPECT_TRUE(prescaleApplies(true, true, 3840));
    EXPECT_TRUE(prescaleApplies(true, true, 1921));
    EXPECT_FALSE(prescaleApplies(true, true, 1920));
    EXPECT_FALSE(prescaleApplies(false, true, 3840));
    EXPECT_FALSE(prescaleApplies(true, false, 3840));
}

}  // namespace
}  // namespace screenfeed
