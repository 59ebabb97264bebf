// The display cache: copies, shape codes, the screen background rule, reset, oversize frames, and
// the conversion the view draws from.
#include "core/display_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/picture_converter.h"

namespace {

using namespace feedviewer;

class RecordedEvents final : public DisplayEvents {
public:
    void resetLayerAspect() override { calls += "aspect "; }
    void showScreenBackground() override { calls += "show "; }
    void hideScreenBackground() override { calls += "hide "; }
    void pictureCached() override { ++cached; }
    std::string calls;
    int cached = 0;
};

struct Fixture : ::testing::Test {
    Fixture() {
        cache.events = &events;
        resetDisplayCache(cache);
        events.calls.clear();
    }
    std::vector<std::uint8_t> picture(int row_bytes, int stride, int rows) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(stride) * rows);
        for (int r = 0; r < rows; ++r)
            for (int i = 0; i < stride; ++i)
                data[static_cast<std::size_t>(r) * stride + i] = i < row_bytes ? static_cast<std::uint8_t>(r * 7 + i) : 0xEE;
        return data;
    }
    DisplayCache cache;
    RecordedEvents events;
};

using DisplayCacheTest = Fixture;

TEST_F(DisplayCacheTest, PaddedRowsArePackedAndPackedRowsCopiedAsTheyAre) {
    for (int stride : {3840, 3856}) {
        const auto data = picture(3840, stride, 1080);
        cacheVideoFrame(cache, data.data(), 1920, 1080, stride, kLayoutUYVY, 1.778f, false, true);
        ASSERT_EQ(cache.cachedWidth, 1920);
        ASSERT_EQ(cache.cachedHeight, 1080);
        ASSERT_EQ(cache.cachedLayout, kLayoutUYVY);
        for (int row : {0, 1, 539, 1079}) {
            EXPECT_EQ(0, std::memcmp(cache.displayBuffer.get() + static_cast<std::size_t>(row) * 3840,
                                     data.data() + static_cast<std::size_t>(row) * stride, 3840))
                << "stride " << stride << " row " << row;
        }
    }
}

TEST_F(DisplayCacheTest, P216PlanesArePackedOneAfterTheOther) {
    const int width = 8, height = 4, stride = 24;  // 16 bytes of each plane row used
    std::vector<std::uint8_t> data(static_cast<std::size_t>(stride) * height * 2, 0xEE);
    for (int plane = 0; plane < 2; ++plane)
        for (int r = 0; r < height; ++r)
            for (int i = 0; i < width * 2; ++i) data[(plane * height + r) * stride + i] = static_cast<std::uint8_t>(plane * 100 + r * 16 + i);
    cacheVideoFrame(cache, data.data(), width, height, stride, kLayoutP216, 2.0f, false, true);
    for (int plane = 0; plane < 2; ++plane)
        for (int r = 0; r < height; ++r)
            for (int i = 0; i < width * 2; ++i)
                ASSERT_EQ(cache.displayBuffer[(plane * height + r) * width * 2 + i], plane * 100 + r * 16 + i);
}

TEST_F(DisplayCacheTest, ShapeChangesAskForOneAspectResetEach) {
    const auto hd = picture(3840, 3840, 1080);
    cacheVideoFrame(cache, hd.data(), 1920, 1080, 3840, kLayoutUYVY, 1.778f, false, true);
    EXPECT_EQ(cache.shapeCode, 177);
    cacheVideoFrame(cache, hd.data(), 1920, 1080, 3840, kLayoutUYVY, 1.778f, false, true);
    const auto sd = picture(1440, 1440, 540);
    cacheVideoFrame(cache, sd.data(), 720, 540, 1440, kLayoutUYVY, 1.333f, false, true);
    EXPECT_EQ(cache.shapeCode, 133);
    cacheVideoFrame(cache, sd.data(), 720, 540, 1440, kLayoutUYVY, 1.333f, false, true);
    EXPECT_EQ(events.calls, "aspect hide hide aspect ");  // the first two frames decide the background
    EXPECT_FLOAT_EQ(cache.cachedAspect, 1.333f);
}

TEST_F(DisplayCacheTest, Forcing16x9StretchesAnyPictureOverTheWholeView) {
    const auto data = picture(2880, 2880, 1080);
    cacheVideoFrame(cache, data.data(), 1440, 1080, 2880, kLayoutUYVY, 1.333f, true, true);
    EXPECT_EQ(cache.shapeCode, 177);
    EXPECT_FLOAT_EQ(cache.cachedAspect, 1.0f);
    ASSERT_TRUE(stretchesPicture(cache.shapeCode, cache.cachedAspect, true));
    const PictureRect r = pictureRect(1280, 720, cache.cachedAspect, true);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 1280);
    EXPECT_EQ(r.height, 720);
    // Not forced, the 4:3 picture is pillar-boxed in the 16:9 view.
    EXPECT_FALSE(stretchesPicture(133, 1.333f, false));
    const PictureRect boxed = pictureRect(1280, 720, 1.333f, false);
    EXPECT_EQ(boxed.width, 960);
    EXPECT_EQ(boxed.x, 160);
    EXPECT_EQ(boxed.height, 720);
    const PictureRect letterboxed = pictureRect(1000, 1000, 16.0f / 9.0f, false);
    EXPECT_EQ(letterboxed.height, 562);
    EXPECT_EQ(letterboxed.y, 219);
}

TEST_F(DisplayCacheTest, TransparentPicturesShowTheBackgroundOpaqueOnesHideItWithinTwoFrames) {
    const auto bgra = picture(64, 64, 4);
    const auto uyvy = picture(32, 32, 4);
    cacheVideoFrame(cache, bgra.data(), 16, 4, 64, kLayoutBGRA, 4.0f, false, true);
    EXPECT_EQ(cache.backgroundShown, 1);
    cacheVideoFrame(cache, bgra.data(), 16, 4, 64, kLayoutBGRA, 4.0f, false, true);
    cacheVideoFrame(cache, bgra.data(), 16, 4, 64, kLayoutBGRA, 4.0f, false, true);  // shown already: no post
    EXPECT_EQ(events.calls, "aspect show show ");
    // Another session with an opaque source.
    restartFrameCount(cache);
    events.calls.clear();
    cacheVideoFrame(cache, uyvy.data(), 16, 4, 32, kLayoutUYVY, 4.0f, false, true);
    EXPECT_EQ(cache.backgroundShown, 0);
    cacheVideoFrame(cache, uyvy.data(), 16, 4, 32, kLayoutUYVY, 4.0f, false, true);
    cacheVideoFrame(cache, uyvy.data(), 16, 4, 32, kLayoutUYVY, 4.0f, false, true);  // later opaque frames change nothing
    EXPECT_EQ(events.calls, "hide hide ");
    // A transparent picture later in the session brings the background back once.
    cacheVideoFrame(cache, bgra.data(), 16, 4, 64, kLayoutBGRA, 4.0f, false, true);
    cacheVideoFrame(cache, bgra.data(), 16, 4, 64, kLayoutBGRA, 4.0f, false, true);
    EXPECT_EQ(events.calls, "hide hide show ");
    EXPECT_EQ(cache.framesCached, 5);
}

TEST_F(DisplayCacheTest, ResetShowsABlackTransparent640x360PictureOverTheBackground) {
    const auto data = picture(64, 64, 4);
    cacheVideoFrame(cache, data.data(), 16, 4, 64, kLayoutUYVY, 4.0f, false, true);
    cache.newFrameReady = 0;
    events.calls.clear();
    resetDisplayCache(cache);
    EXPECT_EQ(events.calls, "show ");
    EXPECT_EQ(cache.newFrameReady, 1);
    EXPECT_EQ(cache.backgroundShown, 1);
    bool read = readCachedPicture(cache, [](const CachedPicture& p) {
        EXPECT_EQ(p.width, 640);
        EXPECT_EQ(p.height, 360);
        EXPECT_EQ(p.layout, kLayoutBGRA);
        for (std::size_t i = 0; i < 640u * 360u * 4u; ++i) ASSERT_EQ(p.data[i], 0) << i;
    });
    EXPECT_TRUE(read);
    EXPECT_EQ(cache.newFrameReady, 0);
}

TEST_F(DisplayCacheTest, FramesLargerThanTheCacheAreNotCachedAndReportedOnce) {
    const auto small = picture(32, 32, 4);
    cacheVideoFrame(cache, small.data(), 16, 4, 32, kLayoutUYVY, 4.0f, false, true);
    EXPECT_EQ(events.cached, 1);
    cache.newFrameReady = 0;
    testing::internal::CaptureStderr();
    // 16384 x 4320 BGRA would need 283 MB; the data pointer is never read for such a frame.
    cacheVideoFrame(cache, small.data(), 16384, 4320, 16384 * 4, kLayoutBGRA, 1.0f, false, true);
    cacheVideoFrame(cache, small.data(), 16384, 4320, 16384 * 4, kLayoutBGRA, 1.0f, false, true);
    // A stride shorter than the rows cannot be read safely either.
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(cache.cachedWidth, 16);
    EXPECT_EQ(cache.newFrameReady, 0);
    cacheVideoFrame(cache, small.data(), 16, 4, 16, kLayoutUYVY, 4.0f, false, true);
    EXPECT_EQ(cache.newFrameReady, 0);
    EXPECT_EQ(events.cached, 1);  // refused frames are not announced
    // The session goes on with the next frame that fits.
    cacheVideoFrame(cache, small.data(), 16, 4, 32, kLayoutUYVY, 4.0f, false, true);
    EXPECT_EQ(cache.newFrameReady, 1);
    EXPECT_EQ(events.cached, 2);
}

TEST_F(DisplayCacheTest, PicturesGoUpAboutOnceARefreshAndOnlyWhenNew) {
    constexpr std::int64_t refresh = 166'667;  // 60 Hz in 100 ns units
    constexpr std::int64_t start = 50'000'000;
    cache.newFrameReady = 0;
    EXPECT_FALSE(takeNewPicture(cache, start, refresh));  // nothing new
    // A source at the refresh rate: every frame goes up as it comes, and a late one does not hold
    // back the next, which comes only two thirds of a refresh after it.
    for (std::int64_t at : {start, start + refresh, start + 2 * refresh + refresh / 3, start + 3 * refresh, start + 4 * refresh}) {
        cache.newFrameReady = 1;
        EXPECT_TRUE(takeNewPicture(cache, at, refresh)) << (at - start);
        EXPECT_EQ(cache.newFrameReady, 0);
    }
    // A source twice as fast for a second: about one picture a refresh goes up, and a frame
    // held back stays waiting for a later call.
    int taken = 0;
    for (int frame = 0; frame < 120; ++frame) {
        cache.newFrameReady = 1;
        if (takeNewPicture(cache, start + 10 * refresh + frame * refresh / 2, refresh))
            ++taken;
        else
            EXPECT_EQ(cache.newFrameReady, 1);
    }
    EXPECT_GE(taken, 60);
    EXPECT_LE(taken, 62);

    // The tick and the caching thread at the same moment: one of them takes the picture.
    const std::int64_t later = start + 100 * refresh;
    cache.newFrameReady = 1;
    std::atomic<int> racers{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] {
            if (takeNewPicture(cache, later, refresh)) ++racers;
        });
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(racers, 1);
}

TEST(FourCC, KnownCodesInBothByteOrdersAndUnknownOnesPrinted) {
    EXPECT_EQ(layoutForFourCC(fourCC('U', 'Y', 'V', 'Y')), kLayoutUYVY);
    EXPECT_EQ(layoutForFourCC(fourCC('Y', 'V', 'Y', 'U')), kLayoutUYVY);
    EXPECT_EQ(layoutForFourCC(fourCC('B', 'G', 'R', 'A')), kLayoutBGRA);
    EXPECT_EQ(layoutForFourCC(fourCC('P', '2', '1', '6')), kLayoutP216);
    testing::internal::CaptureStderr();
    EXPECT_EQ(layoutForFourCC(fourCC('N', 'V', '1', '2')), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "FourCC = " + std::to_string(static_cast<int>(fourCC('N', 'V', '1', '2'))) + "\n");
}

// 75% bars (R, G, B each 191 or 0) in limited-range Y'CbCr of each matrix.
struct BarSample {
    const char* name;
    std::uint8_t y, cb, cr;
    std::uint32_t rgb;
};
constexpr BarSample kBars709[] = {{"white", 180, 128, 128, 0xBFBFBF}, {"yellow", 168, 44, 136, 0xBFBF00},
                                  {"cyan", 145, 147, 44, 0x00BFBF},   {"green", 134, 63, 52, 0x00BF00},
                                  {"magenta", 63, 193, 204, 0xBF00BF}, {"red", 51, 109, 212, 0xBF0000},
                                  {"blue", 28, 212, 120, 0x0000BF}};
constexpr BarSample kBars601[] = {{"white", 180, 128, 128, 0xBFBFBF}, {"yellow", 162, 44, 142, 0xBFBF00},
                                  {"cyan", 131, 156, 44, 0x00BFBF},   {"green", 112, 72, 58, 0x00BF00},
                                  {"magenta", 84, 184, 198, 0xBF00BF}, {"red", 65, 100, 212, 0xBF0000},
                                  {"blue", 35, 212, 114, 0x0000BF}};

// A picture of one colour in UYVY, or in P216 with noise in the low bytes the 8-bit view ignores.
std::vector<std::uint8_t> flatPicture(int layout, int width, int height, std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> data(pixels * (layout == kLayoutUYVY ? 2 : 4));
    if (layout == kLayoutUYVY) {
        for (std::size_t i = 0; i < data.size(); i += 4) {
            data[i] = cb;
            data[i + 1] = y;
            data[i + 2] = cr;
            data[i + 3] = y;
        }
        return data;
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        data[2 * i] = static_cast<std::uint8_t>(i * 37);
        data[2 * i + 1] = y;
    }
    for (std::size_t i = 0; i < pixels * 2; i += 4) {
        data[pixels * 2 + i] = static_cast<std::uint8_t>(i * 11);
        data[pixels * 2 + i + 1] = cb;
        data[pixels * 2 + i + 2] = static_cast<std::uint8_t>(i * 13);
        data[pixels * 2 + i + 3] = cr;
    }
    return data;
}

void expectColour(std::uint32_t pixel, std::uint32_t rgb, const std::string& what) {
    EXPECT_EQ(pixel >> 24, 0xFFu) << what;
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(static_cast<int>(pixel >> shift & 0xFF), static_cast<int>(rgb >> shift & 0xFF), 2)
            << what << ": " << std::hex << pixel;
}

TEST(PictureConverter, BarsComeOutInTheirColoursInTheSourcesMatrix) {
    // Each size through its own way: its own size, half (the default window) and other scales.
    const std::pair<int, int> outputs[] = {{32, 8}, {16, 4}, {12, 3}, {20, 8}};
    for (const bool hd : {true, false}) {
        for (const BarSample& bar : hd ? kBars709 : kBars601) {
            for (const int layout : {int{kLayoutUYVY}, int{kLayoutP216}}) {
                const auto data = flatPicture(layout, 32, 8, bar.y, bar.cb, bar.cr);
                PictureConverter converter;
                for (auto [width, height] : outputs) {
                    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height);
                    converter.convert({data.data(), 32, 8, layout, hd}, out.data(), width, height, width * 4);
                    for (std::uint32_t pixel : out)
                        expectColour(pixel, bar.rgb,
                                     std::string(bar.name) + (hd ? " BT.709" : " BT.601") + " layout " +
                                         std::to_string(layout) + " at " + std::to_string(width));
                }
            }
        }
    }
}

TEST(PictureConverter, TheMatrixFollowsTheSourcesPictureNotTheSizeThatArrives) {
    const struct {
        int width, lines, formatType;
        bool lowBandwidth, hd;
    } cases[] = {
        {1920, 1080, 1, false, true},  // HD frames
        {1280, 720, 1, false, true},
        {1920, 540, 2, false, true},  // a field of 1080 lines
        {1920, 540, 3, false, true},
        {640, 360, 1, true, true},     // the low-bandwidth picture of a 720 or 1080-line source
        {512, 270, 1, true, true},     // of a 2048 x 1080 source
        {426, 240, 1, true, true},     // of a 1282 x 722 one
        {640, 180, 2, true, true},     // a low-bandwidth field of 1080 lines
        {960, 540, 1, false, true},    // larger than SD in width
        {720, 576, 1, false, false},   // SD frames
        {720, 486, 0, false, false},
        {640, 480, 1, false, false},
        {720, 288, 2, false, false},   // a field of 576 lines
        {360, 288, 1, true, false},    // the low-bandwidth picture of a 576-line source
        {360, 243, 1, true, false},
        {320, 180, 1, true, false},    // of a 640 x 360 one
    };
    for (const auto& c : cases)
        EXPECT_EQ(sourceIsHighDefinition(c.width, c.lines, c.formatType, c.lowBandwidth), c.hd)
            << c.width << " x " << c.lines << ", type " << c.formatType << (c.lowBandwidth ? ", low bandwidth" : "");
}

// The colour of one Y'CbCr sample by the formulas, in double precision: limited range in, full
// range out, BT.709 or BT.601 weights.
std::uint32_t referenceColour(int y, int cb, int cr, double kr, double kb) {
    const double kg = 1.0 - kr - kb;
    const double luma = (y - 16) * 255.0 / 219.0;
    const double blue = (cb - 128) * 255.0 / 224.0;
    const double red = (cr - 128) * 255.0 / 224.0;
    const auto channel = [](double v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return channel(luma + 2.0 * (1.0 - kr) * red) << 16 |
           channel(luma - 2.0 * (1.0 - kb) * kb / kg * blue - 2.0 * (1.0 - kr) * kr / kg * red) << 8 |
           channel(luma + 2.0 * (1.0 - kb) * blue);
}

TEST(PictureConverter, AtItsOwnSizeEveryPixelHasTheColourOfItsSourcePixel) {
    // Distinct samples everywhere, so that a wrong pixel, pair or plane shows; 20 pixels a row
    // take the eight-at-a-time code and the rest after it.
    const int width = 20, height = 6;
    for (const bool hd : {true, false}) {
        const double kr = hd ? 0.2126 : 0.299;
        const double kb = hd ? 0.0722 : 0.114;
        std::vector<std::uint8_t> luma(static_cast<std::size_t>(width) * height), cb(luma.size() / 2), cr(luma.size() / 2);
        std::uint32_t seed = 12345;
        const auto next = [&seed](int low, int high) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<std::uint8_t>(low + static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(high - low + 1)));
        };
        for (auto& v : luma) v = next(16, 235);
        for (std::size_t i = 0; i < cb.size(); ++i) {
            cb[i] = next(16, 240);
            cr[i] = next(16, 240);
        }
        std::vector<std::uint8_t> uyvy(luma.size() * 2), p216(luma.size() * 4);
        for (std::size_t pair = 0; pair < cb.size(); ++pair) {
            uyvy[pair * 4] = cb[pair];
            uyvy[pair * 4 + 1] = luma[pair * 2];
            uyvy[pair * 4 + 2] = cr[pair];
            uyvy[pair * 4 + 3] = luma[pair * 2 + 1];
        }
        for (std::size_t i = 0; i < luma.size(); ++i) {
            p216[i * 2] = next(0, 255);
            p216[i * 2 + 1] = luma[i];
        }
        const std::size_t chroma = luma.size() * 2;
        for (std::size_t pair = 0; pair < cb.size(); ++pair) {
            p216[chroma + pair * 4] = next(0, 255);
            p216[chroma + pair * 4 + 1] = cb[pair];
            p216[chroma + pair * 4 + 2] = next(0, 255);
            p216[chroma + pair * 4 + 3] = cr[pair];
        }
        PictureConverter converter;
        for (auto [data, layout] : {std::pair{uyvy.data(), int{kLayoutUYVY}}, std::pair{p216.data(), int{kLayoutP216}}}) {
            std::vector<std::uint32_t> out(luma.size());
            converter.convert({data, width, height, layout, hd}, out.data(), width, height, width * 4);
            for (std::size_t i = 0; i < luma.size(); ++i) {
                const std::uint32_t expected = referenceColour(luma[i], cb[i / 2], cr[i / 2], kr, kb);
                ASSERT_EQ(out[i] >> 24, 0xFFu);
                for (int shift : {0, 8, 16})
                    ASSERT_NEAR(static_cast<int>(out[i] >> shift & 0xFF), static_cast<int>(expected >> shift & 0xFF), 1)
                        << "layout " << layout << (hd ? " BT.709" : " BT.601") << " pixel " << i;
            }
        }
    }
}

// One-pixel black and white lines (rows, columns or a checkerboard), limited range.
std::vector<std::uint8_t> grating(int layout, int width, int height, bool rows, bool columns) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(width) * height * (layout == kLayoutBGRA ? 4 : 2));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool white = ((rows && y % 2 == 0) != (columns && x % 2 == 0)) || (!rows && !columns);
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            if (layout == kLayoutBGRA) {
                for (int c = 0; c < 3; ++c) data[i * 4 + c] = white ? 255 : 0;
                data[i * 4 + 3] = 255;
            } else {
                data[i * 2] = 128;  // Cb or Cr: grey has none
                data[i * 2 + 1] = white ? 235 : 16;
            }
        }
    return data;
}

TEST(PictureConverter, ALineGratingShownSmallerIsAnEvenGrey) {
    const int width = 240, height = 120;
    // Half size (the default window), a third, and the odd scales of windows resized by hand.
    const std::pair<int, int> outputs[] = {{120, 60}, {80, 40}, {160, 80}, {190, 100}, {100, 70}, {237, 119}};
    const struct {
        const char* name;
        bool rows, columns;
    } patterns[] = {{"lines across", true, false}, {"lines down", false, true}, {"checkerboard", true, true}};
    for (const int layout : {int{kLayoutUYVY}, int{kLayoutBGRA}}) {
        for (const auto& pattern : patterns) {
            const auto data = grating(layout, width, height, pattern.rows, pattern.columns);
            PictureConverter converter;
            for (auto [outWidth, outHeight] : outputs) {
                std::vector<std::uint32_t> out(static_cast<std::size_t>(outWidth) * outHeight);
                converter.convert({data.data(), width, height, layout, true}, out.data(), outWidth, outHeight, outWidth * 4);
                // Inside the edges (where the edge sample stands in for what lies beyond), the
                // mean of black and white everywhere.
                int darkest = 255, brightest = 0;
                for (int y = 1; y + 1 < outHeight; ++y)
                    for (int x = 1; x + 1 < outWidth; ++x)
                        for (int shift : {0, 8, 16}) {
                            const int level = static_cast<int>(out[static_cast<std::size_t>(y) * outWidth + x] >> shift & 0xFF);
                            darkest = std::min(darkest, level);
                            brightest = std::max(brightest, level);
                        }
                const std::string where = std::string(pattern.name) + " layout " + std::to_string(layout) + " at " +
                                          std::to_string(outWidth) + "x" + std::to_string(outHeight);
                EXPECT_LE(brightest - darkest, 4) << where;
                EXPECT_NEAR((brightest + darkest) / 2, 128, 3) << where;
            }
        }
    }
}

TEST(PictureConverter, BgraKeepsItsAlphaAtItsOwnSizeAndWhenShownSmaller) {
    // A 4 x 2 picture: left half opaque red, right half transparent green.
    std::vector<std::uint8_t> bgra;
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 4; ++x)
            for (std::uint8_t b : x < 2 ? std::vector<std::uint8_t>{0, 0, 255, 255} : std::vector<std::uint8_t>{0, 255, 0, 0})
                bgra.push_back(b);
    PictureConverter converter;
    std::vector<std::uint32_t> out(8);
    converter.convert({bgra.data(), 4, 2, kLayoutBGRA, true}, out.data(), 4, 2, 16);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(out[static_cast<std::size_t>(y * 4 + x)], x < 2 ? 0xFFFF0000u : 0x0000FF00u) << x << "," << y;
    // Half size: each pixel the mean of the 2 x 2 it covers.
    converter.convert({bgra.data(), 4, 2, kLayoutBGRA, true}, out.data(), 2, 1, 8);
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[1], 0x0000FF00u);
}

}  // namespace
