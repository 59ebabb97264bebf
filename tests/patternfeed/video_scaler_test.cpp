/*
 * Checks the three steps that resize a picture: choosing the target size from an image size code,
 * doubling pixels exactly, and scaling to another size with interpolation. Doubling is compared
 * byte by byte, while interpolated pictures are sampled inside flat patches with a tolerance of 1.
 */
#include "core/video_scaler.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/engine_settings.h"
#include "core/still_patterns.h"

namespace {

using patternfeed::PictureSize;
using patternfeed::PixelFormat;

// The code alone sets the target here: code 1 gives 1920x1080 from either source size, and code 0
// leaves a 3840x2160 source at its own size.
TEST(VideoScaler, TargetSizeByImageSizeCode) {
    struct Case {
        PictureSize source;
        int code;
        PictureSize target;
    };
    const Case cases[] = {
        {{1920, 1080}, 0, {3840, 2160}}, {{1920, 1080}, 1, {1920, 1080}}, {{1920, 1080}, 2, {1280, 720}},
        {{1920, 1080}, 3, {720, 576}},   {{1920, 1080}, 4, {720, 486}},   {{3840, 2160}, 1, {1920, 1080}},
        {{3840, 2160}, 0, {3840, 2160}},
    };
    for (const auto& c : cases) {
        const auto target = patternfeed::scaleTarget(c.source.width, c.source.height, c.code);
        EXPECT_EQ(target.width, c.target.width) << c.code;
        EXPECT_EQ(target.height, c.target.height) << c.code;
    }
}

TEST(VideoScaler, PixelDoublingRepeatsPixelsAndPairChroma) {
    // UYVY 4x1: pairs (U1 Y1 V1 Y2) (U2 Y3 V2 Y4).
    const std::vector<std::uint8_t> uyvy = {10, 1, 20, 2, 30, 3, 40, 4};
    // Twice the width and height at 2 bytes a pixel: 8 x 2 x 2 = 32 bytes. Each source pair
    // becomes two pairs with the same chroma, so lumas 1, 2 turn into 1, 1 and 2, 2.
    std::vector<std::uint8_t> doubled(8 * 2 * 2);
    patternfeed::pixelDouble(uyvy.data(), 4, 1, PixelFormat::UYVY, doubled.data());
    const std::vector<std::uint8_t> line = {10, 1, 20, 1, 10, 2, 20, 2, 30, 3, 40, 3, 30, 4, 40, 4};
    std::vector<std::uint8_t> expected = line;
    expected.insert(expected.end(), line.begin(), line.end());
    EXPECT_EQ(doubled, expected);

    const std::vector<std::uint8_t> bgra = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};  // 2x2
    std::vector<std::uint8_t> bgra_doubled(4 * 4 * 4);
    patternfeed::pixelDouble(bgra.data(), 2, 2, PixelFormat::BGRA, bgra_doubled.data());
    // Reads only the first byte of a pixel, enough to tell the sources apart: they start with 1,
    // 5, 9 and 13.
    auto pixel = [&](int x, int y) { return bgra_doubled[(y * 4 + x) * 4]; };
    EXPECT_EQ((std::vector<int>{pixel(0, 0), pixel(1, 1), pixel(2, 0), pixel(3, 1), pixel(0, 2), pixel(3, 3)}),
              (std::vector<int>{1, 1, 5, 5, 9, 13}));
}

// Scaling the bars keeps the code values inside each patch.
TEST(VideoScaler, BilinearScalingKeepsPatchValues) {
    const auto bars = patternfeed::loadStillResource(patternfeed::kStillResources[patternfeed::kStillBars]);
    ASSERT_TRUE(bars);
    // One scaler serves all the sizes, so going back to code 2 after code 3 is covered too.
    patternfeed::VideoScaler scaler;
    for (const int code : {2, 3, 2, 4}) {  // the context follows size changes
        const auto target = patternfeed::scaleTarget(1920, 1080, code);
        std::vector<std::uint8_t> scaled(static_cast<std::size_t>(target.width) * target.height * 2);
        ASSERT_TRUE(scaler.scale(bars->pixels.data(), {1920, 1080}, PixelFormat::UYVY, scaled.data(), target));
        // UYVY has 2 bytes a pixel with luma second. At width 1280, 0.06 gives x = 76, byte 153 of
        // its row.
        auto luma = [&](double fx, double fy) {
            const int x = static_cast<int>(fx * target.width) & ~1, y = static_cast<int>(fy * target.height);
            return scaled[(static_cast<std::size_t>(y) * target.width + x) * 2 + 1];
        };
        // Expected values are video-range luma, 16 to 235: 16 + 0.40 x 219 = 103.6, rounded to
        // 104.
        EXPECT_NEAR(luma(0.06, 0.3), 104, 1) << code;  // 40% grey
        EXPECT_NEAR(luma(0.18, 0.3), 180, 1) << code;  // 75% white
        EXPECT_NEAR(luma(0.82, 0.3), 28, 1) << code;   // 75% blue
        EXPECT_NEAR(luma(0.40, 0.9), 235, 1) << code;  // 100% white of the bottom row
    }
}

}  // namespace
