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
        cacheVideoFrame(cache, data.data(), 1920, 1080, stride, kLayoutUYVY, 1.778f, false);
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
    cacheVideoFrame(cache, data.data(), width, height, stride, kLayoutP216, 2.0f, false);
    for (int plane = 0; plane < 2; ++plane)
        for (int r = 0; r < height; ++r)
            for (int i = 0; i < width * 2; ++i)
                ASSERT_EQ(cache.displayBuffer[(plane * height + r) * width * 2 + i], plane * 100 + r * 16 + i);
}

TEST_F(DisplayCacheTest, ShapeChangesAskForOneAspectResetEach) {
    const auto hd = picture(3840, 3840, 1080);
    cacheVideoFrame(cache, hd.data(), 1920, 1080, 3840, kLayoutUYVY, 1.778f, false);
    EXPECT_EQ(cache.shapeCode, 177);
    cacheVideoFrame(cache, hd.data(), 1920, 1080, 3840, kLayoutUYVY, 1.778f, false);
    const auto sd = picture(1440, 1440, 540);
    cacheVideoFrame(cache, sd.data(), 720, 540, 1440, kLayoutUYVY, 1.333f, false);
    EXPECT_EQ(cache.shapeCode, 133);
    cacheVideoFrame(cache, sd.data(), 720, 540, 1440, kLayoutUYVY, 1.333f, false);
    EXPECT_EQ(events.calls, "aspect hide hide aspect ");  // the first two frames decide the background
    EXPECT_FLOAT_EQ(cache.cachedAspect, 1.333f);
}

TEST_F(DisplayCacheTest, Forcing16x9StretchesAnyPictureOverTheWholeView) {
    const auto data = picture(2880, 2880, 1080);
    cacheVideoFrame(cache, data.data(), 1440, 1080, 2880, kLayoutUYVY, 1.333f, true);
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
    cacheVideoFrame(cache, bgra.data(), 16, 4, 64, kLayoutBGRA, 4.0f, false);
    EXPECT_EQ(cache.backgroundShown, 1);
    cacheVideoFrame(cache, bgra.data(), 16, 4, 64, kLayoutBGRA, 4.0f, false);
    cacheVideoFrame(cache, bgra.data(), 16, 4, 64, kLayoutBGRA, 4.0f, false);  // shown already: no post
    EXPECT_EQ(events.calls, "aspect show show ");
    // Another session with an opaque source.
    restartFrameCount(cache);
    events.calls.clear();
    cacheVideoFrame(cache, uyvy.data(), 16, 4, 32, kLayoutUYVY, 4.0f, false);
    EXPECT_EQ(cache.backgroundShown, 0);
    cacheVideoFrame(cache, uyvy.data(), 16, 4, 32, kLayoutUYVY, 4.0f, false);
    cacheVideoFrame(cache, uyvy.data(), 16, 4, 32, kLayoutUYVY, 4.0f, false);  // later opaque frames change nothing
    EXPECT_EQ(events.calls, "hide hide ");
    // A transparent picture later in the session brings the background back once.
    cacheVideoFrame(cache, bgra.data(), 16, 4, 64, kLayoutBGRA, 4.0f, false);
    cacheVideoFrame(cache, bgra.data(), 16, 4, 64, kLayoutBGRA, 4.0f, false);
    EXPECT_EQ(events.calls, "hide hide show ");
    EXPECT_EQ(cache.framesCached, 5);
}

TEST_F(DisplayCacheTest, ResetShowsABlackTransparent640x360PictureOverTheBackground) {
    const auto data = picture(64, 64, 4);
    cacheVideoFrame(cache, data.data(), 16, 4, 64, kLayoutUYVY, 4.0f, false);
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
    cacheVideoFrame(cache, small.data(), 16, 4, 32, kLayoutUYVY, 4.0f, false);
    EXPECT_EQ(events.cached, 1);
    cache.newFrameReady = 0;
    testing::internal::CaptureStderr();
    // 16384 x 4320 BGRA would need 283 MB; the data pointer is never read for such a frame.
    cacheVideoFrame(cache, small.data(), 16384, 4320, 16384 * 4, kLayoutBGRA, 1.0f, false);
    cacheVideoFrame(cache, small.data(), 16384, 4320, 16384 * 4, kLayoutBGRA, 1.0f, false);
    // A stride shorter than the rows cannot be read safely either.
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(cache.cachedWidth, 16);
    EXPECT_EQ(cache.newFrameReady, 0);
    cacheVideoFrame(cache, small.data(), 16, 4, 16, kLayoutUYVY, 4.0f, false);
    EXPECT_EQ(cache.newFrameReady, 0);
    EXPECT_EQ(events.cached, 1);  // refused frames are not announced
    // The session goes on with the next frame that fits.
    cacheVideoFrame(cache, small.data(), 16, 4, 32, kLayoutUYVY, 4.0f, false);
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

TEST(PictureConverter, BarsComeOutInTheirColours) {
    // 75% yellow and 75% blue of BT.709 limited range, and white, in UYVY and at 16 bits in P216.
    struct Patch {
        std::uint8_t y, cb, cr;
        std::uint32_t rgb;
    } patches[] = {{168, 44, 136, 0xBFBF00}, {28, 212, 120, 0x0000BF}, {235, 128, 128, 0xFFFFFF}, {16, 128, 128, 0x000000}};
    const int width = 8, height = 720;  // HD height: BT.709
    for (const Patch& patch : patches) {
        std::vector<std::uint8_t> uyvy(static_cast<std::size_t>(width) * height * 2);
        std::vector<std::uint8_t> p216(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t i = 0; i < uyvy.size(); i += 4) {
            uyvy[i] = patch.cb;
            uyvy[i + 1] = patch.y;
            uyvy[i + 2] = patch.cr;
            uyvy[i + 3] = patch.y;
        }
        const std::size_t chroma = static_cast<std::size_t>(width) * height * 2;
        for (std::size_t i = 0; i < chroma; i += 2) p216[i + 1] = patch.y;
        for (std::size_t i = 0; i < chroma; i += 4) {
            p216[chroma + i + 1] = patch.cb;
            p216[chroma + i + 3] = patch.cr;
        }
        PictureConverter converter;
        std::vector<std::uint32_t> out(4 * 4);
        for (auto [data, layout] : {std::pair{uyvy.data(), int{kLayoutUYVY}}, std::pair{p216.data(), int{kLayoutP216}}}) {
            converter.convert({data, width, height, layout}, out.data(), 4, 4, 16);
            for (std::uint32_t pixel : out) {
                EXPECT_EQ(pixel >> 24, 0xFFu);
                for (int shift : {0, 8, 16})
                    EXPECT_NEAR(static_cast<int>((pixel >> shift) & 0xFF), static_cast<int>((patch.rgb >> shift) & 0xFF), 2)
                        << std::hex << pixel << " layout " << layout;
            }
        }
    }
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

TEST(PictureConverter, EverySampledPixelHasTheColourOfItsSourcePixel) {
    // Distinct samples everywhere, so that a wrong pixel, pair or plane shows. Output sizes take
    // every way through the conversion: the source's own width, half of it (both with pixels left
    // over after groups of eight), and other scales.
    const int width = 20;
    for (const int height : {720, 480}) {  // HD (BT.709) and SD (BT.601)
        const double kr = height > 576 ? 0.2126 : 0.299;
        const double kb = height > 576 ? 0.0722 : 0.114;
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
        // P216: little-endian 16-bit samples whose low bytes the 8-bit view ignores.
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
            for (auto [outWidth, outHeight] : {std::pair{20, 4}, std::pair{10, 5}, std::pair{12, 3}, std::pair{5, 7}, std::pair{30, 2}}) {
                std::vector<std::uint32_t> out(static_cast<std::size_t>(outWidth) * outHeight);
                converter.convert({data, width, height, layout}, out.data(), outWidth, outHeight, outWidth * 4);
                for (int y = 0; y < outHeight; ++y)
                    for (int x = 0; x < outWidth; ++x) {
                        const std::size_t source = static_cast<std::size_t>(y * height / outHeight) * width +
                                                   static_cast<std::size_t>(x * width / outWidth);
                        const std::uint32_t expected =
                            referenceColour(luma[source], cb[source / 2], cr[source / 2], kr, kb);
                        const std::uint32_t pixel = out[static_cast<std::size_t>(y) * outWidth + x];
                        ASSERT_EQ(pixel >> 24, 0xFFu);
                        for (int shift : {0, 8, 16})
                            ASSERT_NEAR(static_cast<int>(pixel >> shift & 0xFF), static_cast<int>(expected >> shift & 0xFF), 1)
                                << "layout " << layout << " height " << height << " at " << outWidth << "x" << outHeight
                                << " pixel " << x << "," << y;
                    }
            }
        }
    }
}

TEST(PictureConverter, BgraKeepsItsAlphaAndIsSampledToTheViewSize) {
    // A 4 x 2 picture: left half opaque red, right half transparent green.
    std::vector<std::uint8_t> bgra;
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 4; ++x)
            for (std::uint8_t b : x < 2 ? std::vector<std::uint8_t>{0, 0, 255, 255} : std::vector<std::uint8_t>{0, 255, 0, 0})
                bgra.push_back(b);
    PictureConverter converter;
    for (int width : {8, 4}) {  // scaled, and at its own width
        std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * 3);
        converter.convert({bgra.data(), 4, 2, kLayoutBGRA}, out.data(), width, 3, width * 4);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(out[static_cast<std::size_t>(y * width + x)], x < width / 2 ? 0xFFFF0000u : 0x0000FF00u)
                    << x << "," << y << " of " << width;
    }
}

}  // namespace
