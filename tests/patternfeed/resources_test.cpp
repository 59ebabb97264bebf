// The generated resource pictures: names, sizes, formats and the measurable code values.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "core/png_image.h"
#include "core/resources.h"
#include "test_support.h"

namespace {

using patternfeed::resourcePath;

// Reads the generated resource pictures back from disk and checks them down to single code values.
// Paths come from resourcePath; raw files are loaded whole as bytes and PNGs are decoded. Tests of
// raw pictures assert the exact file size first, because the pixel lookups after it index the
// buffer with no bounds check. The 8-bit raw pictures go through uyvyAt, the 16-bit one through a
// word reader local to its test. Expected values sit in tables of patches, so a new patch needs
// only a new row.
constexpr int kWidth = 1920;

// Gives Y, Cb and Cr of one pixel. Four bytes hold two pixels as Cb, Y0, Cr, Y1, so x is rounded
// down to the even pixel and its parity picks the luma byte. For x = 447, y = 0 the pair starts at
// byte 446 * 2 = 892 and the luma is byte 895.
std::array<int, 3> uyvyAt(const std::vector<std::uint8_t>& uyvy, int x, int y) {
    const std::uint8_t* pair = &uyvy[(static_cast<std::size_t>(y) * kWidth + (x & ~1)) * 2];
    return {pair[x % 2 == 0 ? 1 : 3], pair[0], pair[2]};
}

struct ResourceCase {
    const char* name;
    const char* type;
    int width, height;  // PNGs; 0 for raw files
    // Also chooses the check: non-zero means only the file size is compared, zero means the
    // picture is decoded. 1920 * 1080 pixels take 4147200 bytes at two bytes a pixel and 8294400
    // at four.
    std::uintmax_t bytes;  // raw files
};

const ResourceCase kResources[] = {
    {"bars", "yuv", 0, 0, 4147200},          {"ramp", "yuv", 0, 0, 4147200},
    {"HDRTestImage", "P216", 0, 0, 8294400}, {"red", "png", 1920, 1080, 0},
    {"resolution_test", "png", 1920, 1080, 0}, {"TestCard", "png", 1920, 1080, 0},
    {"TestCard-original", "png", 1920, 1080, 0}, {"UHDTest", "png", 3840, 2160, 0},
    {"avsyncbg", "png", 1920, 1080, 0},      {"bars", "png", 1920, 1080, 0},
    {"ramp", "png", 1920, 1080, 0},          {"animation/001", "png", 1920, 1080, 0},
    {"animation/150", "png", 1920, 1080, 0},
};

TEST(Resources, EveryPictureHasItsNameTypeAndSize) {
    for (const auto& r : kResources) {
        const auto path = resourcePath(r.name, r.type);
        if (r.bytes) {
            EXPECT_EQ(std::filesystem::file_size(path), r.bytes) << path;
            continue;
        }
        const auto image = patternfeed::decodePngFile(path);
        // Must stop the test on failure, since the next lines dereference the image.
        ASSERT_TRUE(image) << path;
        EXPECT_EQ(image->width, r.width) << path;
        EXPECT_EQ(image->height, r.height) << path;
    }
    int frames = 0;
    // The folder is found through its first frame. Only .png entries count, so another kind of
    // file beside them does not change the total.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(resourcePath("animation/001", "png")).parent_path()))
        frames += entry.path().extension() == ".png";
    EXPECT_EQ(frames, 150);
}

struct BarsPatch {
    const char* name;
    // The x0 values in the table are even, so no chroma pair straddles two patches and the check
    // can be exact right up to the edges.
    int x0, x1, y0, y1;  // pixels x0..x1-1 of lines y0..y1-1
    int y, cb, cr;
};

// RP 219 at 1920x1080, the variant whose edges fall on pixel pairs.
const BarsPatch kBarsPatches[] = {
    {"40% grey left", 0, 240, 0, 630, 104, 128, 128},    {"75% white", 240, 446, 0, 630, 180, 128, 128},
    {"75% yellow", 446, 652, 0, 630, 168, 44, 136},      {"75% cyan", 652, 858, 0, 630, 145, 147, 44},
    {"75% green", 858, 1062, 0, 630, 133, 63, 52},       {"75% magenta", 1062, 1268, 0, 630, 63, 193, 204},
    {"75% red", 1268, 1474, 0, 630, 51, 109, 212},       {"75% blue", 1474, 1680, 0, 630, 28, 212, 120},
    {"40% grey right", 1680, 1920, 0, 630, 104, 128, 128}, {"100% cyan", 0, 240, 630, 720, 188, 154, 16},
    {"+I", 240, 446, 630, 720, 61, 103, 157},            {"75% white row 2", 446, 1680, 630, 720, 180, 128, 128},
    {"100% blue", 1680, 1920, 630, 720, 32, 240, 118},   {"100% yellow", 0, 240, 720, 810, 219, 16, 138},
    {"+Q", 240, 446, 720, 810, 35, 174, 152},            {"100% white row 3", 1474, 1680, 720, 810, 235, 128, 128},
    {"100% red", 1680, 1920, 720, 810, 63, 102, 240},    {"15% grey left", 0, 240, 810, 1080, 49, 128, 128},
    {"black", 240, 550, 810, 1080, 16, 128, 128},        {"100% white row 4", 550, 960, 810, 1080, 235, 128, 128},
    {"black after white", 960, 1134, 810, 1080, 16, 128, 128}, {"PLUGE -2%", 1134, 1202, 810, 1080, 12, 128, 128},
    {"PLUGE 0%", 1202, 1270, 810, 1080, 16, 128, 128},   {"PLUGE +2%", 1270, 1338, 810, 1080, 20, 128, 128},
    {"PLUGE 0% second", 1338, 1406, 810, 1080, 16, 128, 128}, {"PLUGE +4%", 1406, 1474, 810, 1080, 25, 128, 128},
    {"black right", 1474, 1680, 810, 1080, 16, 128, 128}, {"15% grey right", 1680, 1920, 810, 1080, 49, 128, 128},
};

TEST(Resources, BarsHaveTheExactCodeValuesOfEveryPatch) {
    const auto bars = patternfeed_test::readFile(resourcePath("bars", "yuv"));
    ASSERT_EQ(bars.size(), 4147200u);
    for (const auto& patch : kBarsPatches)
        for (int y = patch.y0; y < patch.y1; y += 7)
            for (int x = patch.x0; x < patch.x1; ++x)
                ASSERT_EQ(uyvyAt(bars, x, y), (std::array<int, 3>{patch.y, patch.cb, patch.cr}))
                    << patch.name << " at " << x << "," << y;
}

TEST(Resources, BarsRowThreeRampsFromBlackToWhite) {
    const auto bars = patternfeed_test::readFile(resourcePath("bars", "yuv"));
    ASSERT_EQ(bars.size(), 4147200u);
    EXPECT_EQ(uyvyAt(bars, 446, 760)[0], 16);
    EXPECT_EQ(uyvyAt(bars, 1473, 760)[0], 235);
    // Starts one pixel in because each pixel is compared with its left neighbour. Equal neighbours
    // are allowed: 1028 columns share the 220 levels from 16 to 235.
    for (int x = 447; x < 1474; ++x) {
        ASSERT_GE(uyvyAt(bars, x, 760)[0], uyvyAt(bars, x - 1, 760)[0]) << x;
        ASSERT_EQ(uyvyAt(bars, x, 760)[1], 128) << x;
    }
}

TEST(Resources, RampRisesFrom16To235WithNeutralChroma) {
    const auto ramp = patternfeed_test::readFile(resourcePath("ramp", "yuv"));
    ASSERT_EQ(ramp.size(), 4147200u);
    for (int y : {0, 539, 1079}) {
        EXPECT_EQ(uyvyAt(ramp, 0, y)[0], 16);
        EXPECT_EQ(uyvyAt(ramp, 1919, y)[0], 235);
        for (int x = 1; x < kWidth; ++x) {
            const auto here = uyvyAt(ramp, x, y);
            ASSERT_GE(here[0], uyvyAt(ramp, x - 1, y)[0]) << x;
            // Together with the end values and the check that luma never falls, a step of at most
            // 1 proves that every level from 16 to 235 occurs.
            ASSERT_LE(here[0] - uyvyAt(ramp, x - 1, y)[0], 1) << x;
            ASSERT_EQ(here[1], 128);
            ASSERT_EQ(here[2], 128);
        }
    }
}

TEST(Resources, RedIsAFullRedField) {
    const auto red = patternfeed::decodePngFile(resourcePath("red", "png"));
    ASSERT_TRUE(red);
    // Four bytes a pixel; the fourth is not compared.
    for (std::size_t i = 0; i < red->pixels.size(); i += 4)
        ASSERT_EQ((std::array<int, 3>{red->pixels[i], red->pixels[i + 1], red->pixels[i + 2]}), (std::array<int, 3>{255, 0, 0}));
}

struct HdrPatch {
    const char* name;
    // One sample point inside the patch, not its corner or size.
    int x, y;
    int luma, cb, cr;  // 16-bit values
};

// BT.2111 PQ bars: 10-bit R'G'B' levels times 64 for neutrals, BT.2020 matrix for colours.
const HdrPatch kHdrPatches[] = {
    {"grey 414 side", 100, 40, 414 * 64, 32768, 32768},
    {"100% white", 300, 40, 940 * 64, 32768, 32768},
    {"100% blue", 1600, 40, 7421, 61440, 30462},
    {"58% white", 300, 300, 572 * 64, 32768, 32768},
    {"PQ reference white side of the steps", 100, 680, 572 * 64, 32768, 32768},
    {"step 1019", 1660, 680, 1019 * 64, 32768, 32768},
    {"row 4 black", 100, 760, 64 * 64, 32768, 32768},
    {"row 4 right", 1800, 760, 1019 * 64, 32768, 32768},
    {"PLUGE 48", 550, 1000, 48 * 64, 32768, 32768},
    {"PLUGE 99", 820, 1000, 99 * 64, 32768, 32768},
};

TEST(Resources, HdrTestImageIsP216BarsInItsPlanes) {
    const auto p216 = patternfeed_test::readFile(resourcePath("HDRTestImage", "P216"));
    ASSERT_EQ(p216.size(), 8294400u);
    const std::size_t plane = 1920u * 1080u;
    // Takes an index in 16-bit words, not bytes, and puts the low byte first. The shift binds
    // tighter than the or, so no parentheses are needed.
    auto word = [&](std::size_t index) { return p216[index * 2] | p216[index * 2 + 1] << 8; };
    for (const auto& patch : kHdrPatches) {
        const std::size_t at = static_cast<std::size_t>(patch.y) * 1920 + patch.x;
        EXPECT_EQ(word(at), patch.luma) << patch.name;
        // Chroma follows the luma plane with Cb on even words and Cr on odd ones. The 100% blue
        // patch at (1600, 40) is pixel 78400, so its Cb is word 2073600 + 78400 = 2152000 and its
        // Cr the word after.
        EXPECT_EQ(word(plane + (at & ~std::size_t{1})), patch.cb) << patch.name;
        EXPECT_EQ(word(plane + (at | 1)), patch.cr) << patch.name;
    }
}

}  // namespace
