/*
 * Paints single frames of the ten animation kinds and checks them against pixel positions worked
 * out by hand. The tests get a frame from one of the two paint helpers, which look the painter up
 * in the table of kinds, and measure it with the methods of Frame. Sources such as pictures and
 * noise are loaded separately, so a test can paint several frames from one load and compare them
 * with what was loaded. The last tests turn to the noise generator and to building all 150 frames
 * at once, where thread count must not matter but the generator's state does.
 */
#include "core/animations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/png_import.h"
#include "core/resources.h"
#include "test_support.h"

namespace {

using patternfeed::kPatternUyvyBytes;
using patternfeed::UyvyPair;

// A line has 1920 pixels in UYVY, where 4 bytes hold two pixels that share their colour, so 1920 *
// 2 = 3840 bytes.
constexpr int kLineBytes = 3840;

struct Frame {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kPatternUyvyBytes);
    // Clearing the lowest bit moves an odd x to the start of its pair: 701 becomes 700, at byte
    // 1400 of the line. Nothing is range checked, so x must be 0 to 1919 and y 0 to 1079.
    UyvyPair pairAt(int x, int y) const {
        const std::uint8_t* p = &bytes[static_cast<std::size_t>(y) * kLineBytes + (x & ~1) * 2];
        return {p[0], p[1], p[2], p[3]};
    }
    // First and last line of the picture where the pair at pixel x is white, or {-1, -1}.
    std::pair<int, int> whiteLines(int x) const {
        // Only the outermost white lines are kept and gaps go unnoticed, so a caller that needs a
        // limited shape must also check a line that should be clear.
        int first = -1, last = -1;
        for (int y = 0; y < 1080; ++y)
            if (pairAt(x, y) == patternfeed::kWhitePair) {
                if (first < 0) first = y;
                last = y;
            }
        return {first, last};
    }
    // First and last white pixel pair on a line, as pixels.
    std::pair<int, int> whitePixels(int y) const {
        int first = -1, last = -1;
        for (int x = 0; x < 1920; x += 2)
            if (pairAt(x, y) == patternfeed::kWhitePair) {
                if (first < 0) first = x;
                // A pair covers two pixels, so one that starts at 52 makes 53 the last white
                // pixel.
                last = x + 1;
            }
        return {first, last};
    }
};

Frame paint(int kind, int a, const patternfeed::AnimationSources& sources) {
    Frame frame;
    // Kinds count from 1 and the table from 0, so a kind of 0 would index far outside it.
    patternfeed::animationKinds()[static_cast<std::size_t>(kind - 1)].paint(sources, a, frame.bytes.data());
    return frame;
}

// Loads the sources anew with a fresh generator on each call; tests that paint many frames from
// the same pictures use the other overload.
Frame paint(int kind, int a) {
    patternfeed::NoiseGenerator noise;
    return paint(kind, a, patternfeed::loadAnimationSources(kind, noise));
}

struct BandCase {
    int a;
    int first_line, last_line;  // -1 when the band is below the picture
};

TEST(Animations, BouncingBandMovesDownAndBackUp) {
    // The band is 36 lines high and moves by its own height each frame: frame 29 starts at 29 * 36
    // = 1044, frame 30 would start at 1080, just below the picture, and frame 31 is back at 1044.
    // The movement repeats after 60 frames, so 90 is out of sight like 30.
    const BandCase cases[] = {{0, 0, 35}, {1, 36, 71}, {29, 1044, 1079}, {30, -1, -1}, {31, 1044, 1079}, {90, -1, -1}, {60, 0, 35}};
    for (const auto& c : cases) {
        const Frame frame = paint(2, c.a);
        EXPECT_EQ(frame.whiteLines(700), std::make_pair(c.first_line, c.last_line)) << "a=" << c.a;
        // Half a picture away from the band, wrapped round: for frame 29 this is (1044 + 540) %
        // 1080 = 504.
        const int clear_line = c.first_line < 0 ? 500 : (c.first_line + 540) % 1080;
        EXPECT_EQ(frame.pairAt(700, clear_line), patternfeed::kBackgroundPair) << "a=" << c.a;
    }
}

struct BarCase {
    int a;
    int first_pixel, last_pixel;
};

TEST(Animations, MovingBarSweepsRightAndBack) {
    // The bar is 24 pixels wide and starts at 30 + 24 * a up to frame 75, which gives 1830. From
    // there it uses 150 - a: frame 76 starts at 30 + 24 * 74 = 1806, and frame 149 matches frame
    // 1, so the loop closes smoothly.
    const BarCase cases[] = {{0, 30, 53}, {1, 54, 77}, {75, 1830, 1853}, {76, 1806, 1829}, {149, 54, 77}};
    for (const auto& c : cases) {
        const Frame bar = paint(4, c.a);
        EXPECT_EQ(bar.whitePixels(0), std::make_pair(c.first_pixel, c.last_pixel)) << "a=" << c.a;
        EXPECT_EQ(bar.whitePixels(1079), std::make_pair(c.first_pixel, c.last_pixel)) << "a=" << c.a;
        // Kind 5 draws the same bar over the still, on lines 900 to 1079 only.
        const Frame carousel = paint(5, c.a);
        EXPECT_EQ(carousel.whiteLines(c.first_pixel), std::make_pair(900, 1079)) << "a=" << c.a;
    }
}

TEST(Animations, FlashesAlternateAndRepeat) {
    EXPECT_EQ(paint(3, 0).pairAt(0, 0), patternfeed::kDarkRedPair);
    EXPECT_EQ(paint(3, 1).pairAt(1918, 1079), patternfeed::kBackgroundPair);
    EXPECT_EQ(paint(3, 148).pairAt(960, 540), patternfeed::kDarkRedPair);
    // White falls on multiples of 32, and the neighbours 31 and 33 show that it lasts a single
    // frame.
    for (int a : {0, 32, 64, 128}) EXPECT_EQ(paint(7, a).pairAt(1000, 1000), patternfeed::kWhitePair) << a;
    for (int a : {1, 31, 33, 149}) EXPECT_EQ(paint(7, a).pairAt(1000, 1000), patternfeed::kBackgroundPair) << a;
}

TEST(Animations, SyncBarGrowsAndTheMarkFlashesAtFifteen) {
    patternfeed::NoiseGenerator noise;
    const auto sources = patternfeed::loadAnimationSources(8, noise);
    ASSERT_EQ(sources.pictures.size(), 1u);
    ASSERT_EQ(sources.pictures[0].size(), kPatternUyvyBytes) << "avsyncbg not loaded";
    // The bar is 64 * (a % 30 + 1) pixels wide: full width at 29, back to 64 at 30, and 64 * 16 =
    // 1024 at 45.
    const BarCase cases[] = {{0, 0, 63}, {29, 0, 1919}, {30, 0, 63}, {45, 0, 1023}};
    for (const auto& c : cases) {
        const Frame frame = paint(8, c.a, sources);
        EXPECT_EQ(frame.whitePixels(640), std::make_pair(c.first_pixel, c.last_pixel)) << "a=" << c.a;
        EXPECT_EQ(frame.whitePixels(819), std::make_pair(c.first_pixel, c.last_pixel)) << "a=" << c.a;
        EXPECT_NE(frame.pairAt(0, 639), patternfeed::kWhitePair);
    }
    const Frame flash = paint(8, 15, sources);
    // Byte 1918 is the third of its group of four, so the mark covers pixels 959 and 960, which
    // belong to different pairs. That is why raw bytes are compared here and pairAt is not used.
    const std::uint8_t mark[] = {0x80, 0xFF, 0x80, 0xFF};
    for (int y : {20, 599, 860, 1059}) EXPECT_EQ(std::memcmp(&flash.bytes[y * kLineBytes + 1918], mark, 4), 0) << y;
    // The lines just outside the two parts of the mark must still hold the background; byte 1919
    // is the brightness of pixel 959.
    for (int y : {19, 600, 859, 1060}) EXPECT_EQ(flash.bytes[y * kLineBytes + 1919], sources.pictures[0][y * kLineBytes + 1919]) << y;
    const Frame no_flash = paint(8, 14, sources);
    EXPECT_EQ(no_flash.bytes[100 * kLineBytes + 1919], sources.pictures[0][100 * kLineBytes + 1919]);
}

TEST(Animations, GradientFollowsItsFormulaUnderTheBarAndBand) {
    const int a = 10;
    const Frame frame = paint(6, a);
    for (int y : {400, 777}) {  // clear of the band at line 360 and of the bar
        for (int k : {0, 100, 959}) {
            // k counts pairs, so the pixel is 2 * k. For y = 400 and k = 0 the bytes are 588 % 256
            // = 76, 430 % 256 = 174, 165 and 175.
            const UyvyPair expected = {static_cast<std::uint8_t>((6 * a + 128 + y) % 256),
                                       static_cast<std::uint8_t>((3 * a + y + 2 * k) % 256),
                                       static_cast<std::uint8_t>((10 * a + 65 + 2 * k) % 256),
                                       static_cast<std::uint8_t>((3 * a + y + 2 * k + 1) % 256)};
            EXPECT_EQ(frame.pairAt(2 * k, y), expected) << y << " " << k;
        }
    }
    EXPECT_EQ(frame.whiteLines(1000), std::make_pair(360, 377));
    EXPECT_EQ(frame.whitePixels(0), std::make_pair(270, 293));
}

TEST(Animations, ResourceKindsDrawTheirPictures) {
    // Kind 1 frame a is the picture animation/(a+1), converted.
    std::vector<std::uint8_t> expected(kPatternUyvyBytes);
    for (int a : {0, 74, 149}) {
        char name[32];
        std::snprintf(name, sizeof name, "animation/%03d", a + 1);
        ASSERT_TRUE(patternfeed::loadPngAsPatternUyvy(patternfeed::resourcePath(name, "png"), expected.data()));
        EXPECT_TRUE(paint(1, a).bytes == expected) << name;
    }
    // Kind 5 shows the stills in turn above its bar: red, resolution test, the cards, bars, ramp.
    patternfeed::NoiseGenerator noise;
    const auto sources = patternfeed::loadAnimationSources(5, noise);
    ASSERT_EQ(sources.pictures.size(), 6u);
    // Six stills in turn: frame 6 starts over with the first, and 149 = 24 * 6 + 5 shows the last.
    for (int a : {0, 5, 6, 149}) {
        const auto& still = sources.pictures[static_cast<std::size_t>(a % 6)];
        ASSERT_EQ(still.size(), kPatternUyvyBytes) << a;
        EXPECT_EQ(std::memcmp(paint(5, a, sources).bytes.data(), still.data(), 900 * kLineBytes), 0) << a;
    }
}

TEST(Animations, NoiseKindsStayInTheirRanges) {
    patternfeed::NoiseGenerator noise;
    const auto sources = patternfeed::loadAnimationSources(9, noise);
    const Frame colour = paint(9, 0, sources);
    const Frame mono = paint(10, 0, sources);
    int largest_colour = 0, smallest_luma = 255, largest_luma = 0;
    // Even bytes are colour and odd ones brightness. In the mono kind colour must stay at the
    // neutral 128, and the assertion stops at the first wrong byte.
    for (std::size_t i = 0; i < kPatternUyvyBytes; i += 2) {
        largest_colour = std::max({largest_colour, int{colour.bytes[i]}, int{colour.bytes[i + 1]}});
        ASSERT_EQ(mono.bytes[i], 128);
        smallest_luma = std::min(smallest_luma, int{mono.bytes[i + 1]});
        largest_luma = std::max(largest_luma, int{mono.bytes[i + 1]});
    }
    // The extremes are expected exactly, not just as limits; with about two million brightness
    // samples in a frame, each end of the range turns up.
    EXPECT_EQ(largest_colour, 254);
    EXPECT_EQ(smallest_luma, 17);
    EXPECT_EQ(largest_luma, 234);
}

TEST(NoiseGenerator, SkippingAheadMatchesDrawing) {
    // Covers skipping nothing, a few values, and a distance of 12441617, more than three frames'
    // worth of bytes.
    for (const std::uint64_t count : {0ull, 1ull, 2ull, 1000ull, 4147200ull * 3 + 17}) {
        patternfeed::NoiseGenerator drawn(1), skipped(1);
        for (std::uint64_t i = 0; i < count; ++i) drawn.next();
        skipped.discard(count);
        EXPECT_EQ(drawn.next(), skipped.next()) << count;
    }
}

// Two builds from the same start give the same 150 frames, frame for frame; the process-wide
// noise generator goes on from where the last noise build left it.
TEST(Animations, BuildsAreDeterministic) {
    const auto frames = std::make_unique<std::uint8_t[]>(patternfeed::kAnimationFramesBytes);
    auto frameHashes = [&](int kind, patternfeed::NoiseGenerator& noise, int threads) {
        // The one buffer, some 622 million bytes, is reused for each build, so it is cleared to
        // keep frames of the previous build from passing as new ones. Only the hashes outlive a
        // build.
        std::memset(frames.get(), 0, patternfeed::kAnimationFramesBytes);
        patternfeed::buildAnimationFrames(kind, frames.get(), noise, threads);
        std::vector<std::uint64_t> hashes;
        for (int a = 0; a < patternfeed::kAnimationFrameCount; ++a)
            hashes.push_back(patternfeed_test::hashBytes(frames.get() + a * kPatternUyvyBytes, kPatternUyvyBytes));
        return hashes;
    };
    for (int kind : {1, 6, 8, 9}) {
        patternfeed::NoiseGenerator first_noise, second_noise;
        const auto first = frameHashes(kind, first_noise, 3);
        EXPECT_EQ(first, frameHashes(kind, second_noise, 1)) << "kind " << kind;
        // Equal hashes would also come from a build that paints the same frame throughout, so the
        // first two must differ.
        EXPECT_NE(first[0], first[1]) << "kind " << kind;
        if (kind == 9) {
            EXPECT_NE(first, frameHashes(kind, first_noise, 1)) << "noise continues";
        }
    }
}

}  // namespace
