// Stills: a PNG of each picture layout decoded back and compared pixel by pixel with what its
// samples stand for (BGRA exactly with its alpha, UYVY at 8 and P216 at 16 bits through the
// picture's colour matrix), the raw UYVY frame's bytes and names, and saves that cannot be made.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/still_files.h"
#include "core/still_picture.h"
#include "core/still_png.h"
#include "temporary_folder.h"

namespace {

using namespace feedviewer;
namespace fs = std::filesystem;

// Builds pictures in memory, saves them through the code under test and reads the files back by
// independent means: libpng for the PNGs, plain byte reads for the raw frames. The bar pictures
// take their samples from patchAt, and the pixel check asks patchAt again with the same
// coordinates, so picture and expectation share one table. writeStillPng answers with a string,
// empty on success, so a save is asserted before its file is decoded. Tests that write files own a
// TemporaryFolder and share no state with one another. The remaining tests cover the copy out of
// the display cache and the choice of folders and file names.
struct DecodedPng {
    int width = 0, height = 0, bitDepth = 0, colourType = 0;
    std::vector<std::vector<unsigned>> rows;  // samples as stored, 8 or 16 bits
};

// Reads the PNG in `file` with its samples as stored; empty when it is not a PNG.
DecodedPng readPng(std::FILE* file) {
    DecodedPng decoded;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a read error, a bad signature included, by jumping back to this point. The
    // default result has size 0 and no rows, so callers assert the size, or the number of rows,
    // before they index into rows.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_init_io(png, file);
    png_read_info(png, info);
    decoded.width = static_cast<int>(png_get_image_width(png, info));
    decoded.height = static_cast<int>(png_get_image_height(png, info));
    decoded.bitDepth = png_get_bit_depth(png, info);
    decoded.colourType = png_get_color_type(png, info);
    // The byte count covers channels and depth: a row of 37 RGBA pixels at 8 bits takes 148 bytes,
    // one of 96 RGB pixels at 16 bits takes 576.
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<unsigned char> row(rowBytes);
    for (int y = 0; y < decoded.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        std::vector<unsigned> samples;
        // PNG stores 16-bit samples high byte first, and no swap is asked of libpng, so the bytes
        // 0x12 0x34 become 0x1234. The samples stay interleaved by channel.
        if (decoded.bitDepth == 16)
            for (std::size_t i = 0; i + 1 < rowBytes; i += 2) samples.push_back(row[i] << 8 | row[i + 1]);
        else
            samples.assign(row.begin(), row.end());
        decoded.rows.push_back(std::move(samples));
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return decoded;
}

DecodedPng decodePng(const std::string& path) {
    // The deleter closes the file on return and is not run for a null pointer, so a path that
    // cannot be opened just gives the empty result.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    return file ? readPng(file.get()) : DecodedPng{};
}


// Limited-range samples of RP 219's 75% bars (BT.709) and of its black and 100% white, with the
// R'G'B' they stand for at full scale 1.0.
struct Patch {
    int y, cb, cr;
    double r, g, b;
};
// The samples follow from the colours: luma is 16 + 219 x Y', chroma 128 + 224 x Cb or Cr,
// rounded. For 75% yellow Y' is 0.75 x (0.2126 + 0.7152) = 0.696, which gives 168, and Cb is
// -0.375, which gives 44. This rounding is what the tolerance of the YUV test has to absorb.
constexpr Patch kBars709[] = {
    {180, 128, 128, 0.75, 0.75, 0.75}, {168, 44, 136, 0.75, 0.75, 0.0}, {145, 147, 44, 0.0, 0.75, 0.75},
    {133, 63, 52, 0.0, 0.75, 0.0},     {63, 193, 204, 0.75, 0.0, 0.75}, {51, 109, 212, 0.75, 0.0, 0.0},
    {28, 212, 120, 0.0, 0.0, 0.75},    {16, 128, 128, 0.0, 0.0, 0.0},   {235, 128, 128, 1.0, 1.0, 1.0},
};
constexpr int kPatchCount = static_cast<int>(std::size(kBars709));

// A picture of the patches, a pair of pixels each, repeated along the row, each row shifted by
// one patch so that no two neighbours share the same samples.
const Patch& patchAt(int x, int y) { return kBars709[(x / 2 + y) % kPatchCount]; }

// The width must be even, since each step writes the four bytes of a pixel pair.
StillPicture uyvyBars(int width, int height) {
    StillPicture picture{width, height, kLayoutUYVY, std::vector<std::uint8_t>(packedPictureBytes(width, height, kLayoutUYVY))};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 2) {
            // Both pixels of a pair get the same patch, as they share one Cb and one Cr: x = 2 and
            // x = 3 in row 0 both give entry 1, yellow.
            const Patch& p = patchAt(x, y);
            std::uint8_t* at = picture.bytes.data() + (static_cast<std::size_t>(y) * width + x) * 2;
            // The two lumas sit at the odd offsets, with Cb before the first and Cr before the
            // second.
            at[0] = static_cast<std::uint8_t>(p.cb);
            at[1] = static_cast<std::uint8_t>(p.y);
            at[2] = static_cast<std::uint8_t>(p.cr);
            at[3] = static_cast<std::uint8_t>(p.y);
        }
    return picture;
}

// Low byte first, the order of the P216 samples in memory: 180 x 256 = 0xB400 is stored as 00 B4.
void put16(std::uint8_t* at, unsigned value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The same patches at 16 bits: 8-bit values times 256, and a fine luma step on top of each
// pixel (y x 4 + x % 2) that only a 16-bit path keeps.
StillPicture p216Bars(int width, int height) {
    StillPicture picture{width, height, kLayoutP216, std::vector<std::uint8_t>(packedPictureBytes(width, height, kLayoutP216))};
    // Bytes in the luma plane, and so the offset of the chroma plane that follows it directly:
    // 3840 for 96 x 20.
    const std::size_t plane = static_cast<std::size_t>(width) * height * 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Patch& p = patchAt(x, y);
            // The step must stay below 256 to leave the high byte alone. It reaches 19 x 4 + 1 =
            // 77 in the last of 20 rows, so code that dropped the low byte would lose it entirely.
            put16(picture.bytes.data() + (static_cast<std::size_t>(y) * width + x) * 2, p.y * 256 + (y * 4 + x % 2));
            // Chroma is halved across but not down: one Cb and Cr pair of 16-bit samples per two
            // pixels. The pair takes four bytes, as two lumas do, so both planes use the same row
            // offset.
            if (x % 2 == 0) {
                std::uint8_t* chroma = picture.bytes.data() + plane + (static_cast<std::size_t>(y) * width + x) * 2;
                put16(chroma, p.cb * 256);
                put16(chroma + 2, p.cr * 256);
            }
        }
    return picture;
}

TEST(StillPng, BgraKeepsEverySampleAndItsAlpha) {
    TemporaryFolder folder("feedviewer-still");
    const int width = 37, height = 23;  // odd sizes: no pairing, no padding assumed
    StillPicture picture{width, height, kLayoutBGRA, std::vector<std::uint8_t>(packedPictureBytes(width, height, kLayoutBGRA))};
    // The slow i / 13 term breaks the 256-byte period of i * 7, so that shifted rows or swapped
    // channels do not match by chance. Alpha varies like the colours do.
    for (std::size_t i = 0; i < picture.bytes.size(); ++i) picture.bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    ASSERT_EQ(writeStillPng(picture, kBt709Luma, folder.file("alpha.png")), "");
    const DecodedPng png = decodePng(folder.file("alpha.png"));
    // Asserted rather than expected, because the loop below indexes the decoded rows by the
    // source's size.
    ASSERT_EQ(png.width, width);
    ASSERT_EQ(png.height, height);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGB_ALPHA);
    // Mismatches are counted, so a broken conversion fails once instead of printing up to 851
    // messages.
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* bgra = picture.bytes.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            const unsigned* rgba = png.rows[static_cast<std::size_t>(y)].data() + x * 4;
            // PNG holds R, G, B, A where the source holds B, G, R, A: indices 0 and 2 change
            // places, green and alpha stay.
            if (rgba[0] != bgra[2] || rgba[1] != bgra[1] || rgba[2] != bgra[0] || rgba[3] != bgra[3]) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

struct YuvCase {
    const char* name;
    // Builds the picture from width and height. The check relies on it placing its patches by
    // patchAt.
    StillPicture (*make)(int, int);
    int bitDepth;
    double tolerance;  // in output steps: the patches' own rounding to 8-bit samples
};

// Carries nothing but the parameter; the suite instantiated below runs the test once per layout.
class StillPngYuv : public ::testing::TestWithParam<YuvCase> {};

TEST_P(StillPngYuv, EveryPixelIsTheColourItsSamplesStandFor) {
    const YuvCase& c = GetParam();
    TemporaryFolder folder("feedviewer-still");
    // The 48 pairs of a row go through the nine patches more than five times, so each row holds
    // every colour.
    const int width = 96, height = 20;
    const StillPicture picture = c.make(width, height);
    ASSERT_EQ(writeStillPng(picture, kBt709Luma, folder.file("bars.png")), "");
    const DecodedPng png = decodePng(folder.file("bars.png"));
    ASSERT_EQ(png.width, width);
    ASSERT_EQ(png.height, height);
    EXPECT_EQ(png.bitDepth, c.bitDepth);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGB);
    const double full = c.bitDepth == 16 ? 65535.0 : 255.0;
    double worst = 0.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Patch& p = patchAt(x, y);
            // The fine luma step of the 16-bit picture lifts all three channels alike.
            const double lift = c.bitDepth == 16 ? (y * 4 + x % 2) * 65535.0 / (219.0 * 256.0) : 0.0;
            // The lift is the luma step scaled from 219 x 256 codes to 65535: in row 19 at an odd
            // x, 77 codes become about 90 output steps.
            const double expected[3] = {p.r * full + lift, p.g * full + lift, p.b * full + lift};
            for (int channel = 0; channel < 3; ++channel) {
                const double got = png.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x * 3 + channel)];
                // White plus the lift lies above full scale, where the output can only saturate,
                // so the expectation is clamped too.
                const double want = std::clamp(expected[channel], 0.0, full);
                // Dividing by full / 255 puts both depths on one scale. A 16-bit output has 257
                // steps to an 8-bit one, so a tolerance of 1.6 allows about 411 of 65535.
                worst = std::max(worst, std::abs(got - want) / (full / 255.0));
            }
        }
    EXPECT_LE(worst, c.tolerance) << "largest difference in 8-bit steps";
}

// The generator's text becomes the last part of the test name, which GoogleTest limits to letters,
// digits and underscores and requires to be unique.
INSTANTIATE_TEST_SUITE_P(Layouts, StillPngYuv,
                         ::testing::Values(YuvCase{"UYVY", uyvyBars, 8, 1.6}, YuvCase{"P216", p216Bars, 16, 1.6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StillPng, SixteenBitsKeepEveryStepOfAGreyRamp) {
    TemporaryFolder folder("feedviewer-still");
    // Neutral grey from black (4096) to white (60160) in steps far finer than 8 bits hold.
    const int width = 256, height = 4;
    StillPicture picture{width, height, kLayoutP216, std::vector<std::uint8_t>(packedPictureBytes(width, height, kLayoutP216))};
    const std::size_t plane = static_cast<std::size_t>(width) * height * 2;
    // A step of 55 codes is about 64 output steps, a quarter of an 8-bit one. The index runs to
    // 1023, so the last four pixels pass white: 4096 + 1023 x 55 = 60361.
    const auto lumaAt = [](int x, int y) { return 4096 + (y * width + x) * 55; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            put16(picture.bytes.data() + (static_cast<std::size_t>(y) * width + x) * 2, static_cast<unsigned>(lumaAt(x, y)));
            // Written at every x, so the even positions fill Cb and the odd ones Cr, both with the
            // neutral value 128 x 256.
            put16(picture.bytes.data() + plane + (static_cast<std::size_t>(y) * width + x) * 2, 32768);
        }
    ASSERT_EQ(writeStillPng(picture, kBt709Luma, folder.file("ramp.png")), "");
    const DecodedPng png = decodePng(folder.file("ramp.png"));
    ASSERT_EQ(png.height, height);
    ASSERT_EQ(png.bitDepth, 16);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The four pixels above white are expected to clip at 65535.
            const double want = std::min((lumaAt(x, y) - 4096) * 65535.0 / 56064.0, 65535.0);
            // One step of 65535 is all that is allowed. The samples here are exact, so only the
            // rounding of the conversion is left.
            for (int c = 0; c < 3; ++c)
                if (std::abs(png.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x * 3 + c)] - want) > 1.0) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(StillPng, TheMatrixIsThePictures) {
    TemporaryFolder folder("feedviewer-still");
    // 75% yellow in BT.601 samples (an SD picture): back to yellow through BT.601, and visibly
    // off through BT.709.
    const double y = 0.75 * (0.299 + 0.587), cb = (0.0 - y) / 1.772, cr = (0.75 - y) / 1.402;
    // Rounds to the nearest code: the luma comes to 161.5, stored as 162, and Cr to 141.7, stored
    // as 142. Truncating would add an error of its own to the small tolerance below.
    const auto sample = [](double value) { return static_cast<std::uint8_t>(std::lround(value)); };
    const std::uint8_t Y = sample(16 + 219 * y), Cb = sample(128 + 224 * cb), Cr = sample(128 + 224 * cr);
    // One Cb Y Cr Y group, the smallest picture the layout can hold.
    const StillPicture picture{2, 1, kLayoutUYVY, {Cb, Y, Cr, Y}};
    ASSERT_EQ(writeStillPng(picture, kBt601Luma, folder.file("601.png")), "");
    ASSERT_EQ(writeStillPng(picture, kBt709Luma, folder.file("709.png")), "");
    const DecodedPng right = decodePng(folder.file("601.png")), wrong = decodePng(folder.file("709.png"));
    ASSERT_EQ(right.rows.size(), 1u);
    ASSERT_EQ(wrong.rows.size(), 1u);
    // 0.75 x 255 = 191.25 for red and green, and no blue.
    const int want[3] = {191, 191, 0};
    int worstRight = 0, worstWrong = 0;
    for (int c = 0; c < 3; ++c) {
        worstRight = std::max(worstRight, std::abs(static_cast<int>(right.rows[0][static_cast<std::size_t>(c)]) - want[c]));
        worstWrong = std::max(worstWrong, std::abs(static_cast<int>(wrong.rows[0][static_cast<std::size_t>(c)]) - want[c]));
    }
    EXPECT_LE(worstRight, 2);
    // Through the BT.709 equations green comes to about 180, some 11 below 191. If the matrix
    // argument were ignored, both files would read alike and one of the two bounds would fail.
    EXPECT_GE(worstWrong, 8);
}

TEST(StillPng, ASaveThatCannotBeMadeSaysWhyAndLeavesNoFile) {
    TemporaryFolder folder("feedviewer-still");
    const StillPicture picture = uyvyBars(64, 8);
    // The expected texts are the system's own for the error code, so the reason has to come from
    // the failed call itself.
    EXPECT_EQ(writeStillPng(picture, kBt709Luma, folder.file("missing/folder/MyFile.png")), "No such file or directory");
    // The temporary stream is closed at the end of the statement. A path that goes on through this
    // ordinary file then fails for a different reason than a missing folder.
    std::ofstream(folder.file("plain")) << "x";
    EXPECT_EQ(writeStillPng(picture, kBt709Luma, folder.file("plain/MyFile.png")), "Not a directory");
    // A full disk: the error comes from the writes, and the device is left alone.
    if (fs::exists("/dev/full")) {
        // Opening through the link succeeds and the writes fail, which a bad path cannot bring
        // about.
        fs::create_symlink("/dev/full", folder.file("full.png"));
        EXPECT_EQ(writeStillPng(picture, kBt709Luma, folder.file("full.png")), "No space left on device");
        // symlink_status looks at the link itself; a plain exists would follow it to the device,
        // which is still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder.file("full.png")))) << "the partial file's link was kept";
        EXPECT_TRUE(fs::exists("/dev/full"));
    }
    EXPECT_EQ(writeStillPng(StillPicture{}, kBt709Luma, folder.file("empty.png")), "there is no picture to save");
    EXPECT_FALSE(fs::exists(folder.file("empty.png")));
}

TEST(StillPicture, IsTakenFromTheCacheAtItsOwnSizeAndLeavesThePictureForTheDisplay) {
    DisplayCache cache;
    EXPECT_FALSE(copyCachedPicture(cache).has_value());
    std::vector<std::uint8_t> frame(1280 * 720 * 2);
    // 251 does not divide the row of 2560 bytes, so each row starts 50 further on in the pattern
    // and a wrong row offset shows up.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i % 251);
    cacheVideoFrame(cache, frame.data(), 1280, 720, 1280 * 2, kLayoutUYVY, 16.0f / 9.0f, false, true);
    const auto still = copyCachedPicture(cache);
    ASSERT_TRUE(still.has_value());
    EXPECT_EQ(still->width, 1280);
    EXPECT_EQ(still->height, 720);
    EXPECT_EQ(still->layout, kLayoutUYVY);
    EXPECT_EQ(still->bytes, frame);
    // The flag set by cacheVideoFrame must survive the copy, or saving a still would cost the
    // display a frame.
    EXPECT_EQ(cache.newFrameReady, 1) << "the still took the picture from the display";
    EXPECT_TRUE(still->highDefinition);
    // The matrix goes with the picture: an SD source's picture is saved through BT.601.
    cacheVideoFrame(cache, frame.data(), 720, 576, 720 * 2, kLayoutUYVY, 4.0f / 3.0f, false, false);
    EXPECT_FALSE(copyCachedPicture(cache)->highDefinition);
}

// Reads through to the end of the file; one that cannot be opened gives an empty vector.
std::vector<char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RawFrame, NamesCarryTheSizeExceptForTheClassic1080) {
    EXPECT_EQ(rawFrameFileName(1920, 1080), "MyFile.UYVY");
    EXPECT_EQ(rawFrameFileName(1280, 720), "MyFile_1280x720.UYVY");
    EXPECT_EQ(rawFrameFileName(3840, 2160), "MyFile_3840x2160.UYVY");
    // Both sides have to match for the short name: the same number of pixels turned on its side
    // still carries its size.
    EXPECT_EQ(rawFrameFileName(1080, 1920), "MyFile_1080x1920.UYVY");
}

TEST(RawFrame, HoldsThePictureBytesAsTheyAreAndReplacesAnOldFile) {
    TemporaryFolder folder("feedviewer-still");
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{1280, 720}}) {
        StillPicture picture{width, height, kLayoutUYVY, std::vector<std::uint8_t>(packedPictureBytes(width, height, kLayoutUYVY))};
        // The i / 4096 term shifts the pattern from block to block, so a block written twice or
        // out of order is noticed.
        for (std::size_t i = 0; i < picture.bytes.size(); ++i) picture.bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
        const std::string path = folder.file(rawFrameFileName(width, height));
        std::ofstream(path) << std::string(10'000'000, 'x');  // longer than the frame: replaced, not overwritten
        EXPECT_EQ(writeRawFrame(picture, path).result, RawFrameResult::Written);
        const std::vector<char> bytes = fileBytes(path);
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(width) * height * 2) << path;
        // char may be signed, so it is cast back before comparing: 0xFF would otherwise be -1
        // against 255.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), picture.bytes.begin(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    }
    // The 1080 file from the first round is still there after the 720p one, under its own name:
    // 1920 x 1080 x 2 bytes.
    EXPECT_EQ(fileBytes(folder.file("MyFile.UYVY")).size(), 4'147'200u);
}

TEST(RawFrame, OtherLayoutsWriteNothingAndAFolderThatCannotBeWrittenSaysFopen) {
    TemporaryFolder folder("feedviewer-still");
    const StillPicture bgra{8, 2, kLayoutBGRA, std::vector<std::uint8_t>(64)};
    EXPECT_EQ(writeRawFrame(bgra, folder.file("MyFile.UYVY")).result, RawFrameResult::NotUyvy);
    // The layout has to be refused before the file is opened, or an empty file would be left
    // behind.
    EXPECT_FALSE(fs::exists(folder.file("MyFile.UYVY")));

    const StillPicture uyvy{8, 2, kLayoutUYVY, std::vector<std::uint8_t>(32)};
    // The capture ends before the checks, so stderr is restored even when one of them fails.
    testing::internal::CaptureStderr();
    const RawFrameOutcome outcome = writeRawFrame(uyvy, folder.file("nowhere/MyFile.UYVY"));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome.result, RawFrameResult::OpenFailed);
    EXPECT_EQ(outcome.reason, "No such file or directory");
    EXPECT_EQ(printed, "fopen: No such file or directory\n");
}

TEST(StillFolder, ATildeIsTheHome) {
    const char* home = std::getenv("HOME");
    // Constructing a std::string from a null pointer is undefined, so the test stops here when
    // HOME is unset.
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(stillFolder("~/Desktop"), std::string(home) + "/Desktop");
    EXPECT_EQ(stillFolder("~"), std::string(home));
    EXPECT_EQ(stillFolder("/srv/stills"), "/srv/stills");
    // A tilde followed by a user's name is not looked up but kept as it is.
    EXPECT_EQ(stillFolder("~other/x"), "~other/x");
    EXPECT_EQ(pathInFolder("/srv/stills", kDefaultPngName), "/srv/stills/MyFile.png");
    // A folder that already ends in a slash does not get a second one.
    EXPECT_EQ(pathInFolder("/srv/stills/", kDefaultRecordingName), "/srv/stills/Untitled.mp4");
}

}  // namespace

namespace {

TEST(UnusedFileName, ANewTakeNeverReplacesAnEarlierOne) {
    TemporaryFolder folder("feedviewer-still");
    // Asking does not create the file: the name stays free until something is written under it.
    EXPECT_EQ(unusedFileName(folder.file("Untitled.mp4")), folder.file("Untitled.mp4"));
    std::ofstream(folder.file("Untitled.mp4")) << "take 1";
    EXPECT_EQ(unusedFileName(folder.file("Untitled.mp4")), folder.file("Untitled 2.mp4"));
    std::ofstream(folder.file("Untitled 2.mp4")) << "take 2";
    // The number goes before the extension and starts at 2. Asked with the plain name again, the
    // search passes both takes.
    EXPECT_EQ(unusedFileName(folder.file("Untitled.mp4")), folder.file("Untitled 3.mp4"));
    std::ofstream(folder.file("take")) << "no extension";
    EXPECT_EQ(unusedFileName(folder.file("take")), folder.file("take 2"));
}

}  // namespace
