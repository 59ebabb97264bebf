/*
 * Checks the tables behind the sender's choices: the frame rate code a pop-up item gives, the
 * entry kFrameRates holds at that code, and the picture's width to height ratio for a size code
 * with and without the 16:9 flag.
 */
#include "core/engine_settings.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineSettings, FrameRatePopUpItemsChooseTheirCodes) {
    struct Case {
        int item, code, numerator, denominator;
        bool clocked;
    };
    // Items are not codes: item 1 gives code 2, and items 0 and 12 both give 9.
    const Case cases[] = {
        {0, 9, 1, 1, true},         {1, 2, 30000, 1200, true}, {2, 3, 30000, 1001, true}, {3, 4, 30, 1, true},
        {4, 5, 60000, 1200, true},  {5, 6, 60000, 1001, true}, {6, 7, 60, 1, true},       {7, 8, 60, 1, false},
        {8, 10, 30000, 1200, false}, {12, 9, 1, 1, true},
    };
    for (const auto& c : cases) {
        const int code = patternfeed::frameRateCodeForPopUpItem(c.item);
        EXPECT_EQ(code, c.code) << c.item;
        const auto& rate = patternfeed::kFrameRates[static_cast<std::size_t>(code)];
        EXPECT_EQ(rate.numerator, c.numerator) << c.item;
        EXPECT_EQ(rate.denominator, c.denominator) << c.item;
        EXPECT_EQ(rate.clocked, c.clocked) << c.item;
    }
}

TEST(EngineSettings, PictureAspectBySize) {
    EXPECT_FLOAT_EQ(patternfeed::pictureAspect(patternfeed::kSize2160, false), 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(patternfeed::pictureAspect(patternfeed::kSize720, false), 16.0f / 9.0f);
    // 1.25 and 40/27 are the ratios of 720x576 and 720x486 pixels; the flag turns both into 16:9.
    EXPECT_FLOAT_EQ(patternfeed::pictureAspect(patternfeed::kSize576, false), 1.25f);
    EXPECT_FLOAT_EQ(patternfeed::pictureAspect(patternfeed::kSize486, false), 40.0f / 27.0f);
    EXPECT_FLOAT_EQ(patternfeed::pictureAspect(patternfeed::kSize576, true), 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(patternfeed::pictureAspect(patternfeed::kSize486, true), 16.0f / 9.0f);
}

}  // namespace
