#include "core/png_import.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/png_image.h"
#include "core/rgba_to_yuv.h"
#include "core/still_patterns.h"
#include "test_support.h"

namespace {

using patternfeed_test::TempDir;

TEST(PngImage, DecodesRgbGreyAndRgbaFilesToRgba) {
    TempDir dir;
    const std::vector<std::uint8_t> rgb = {10, 20, 30, 40, 50, 60};
    const std::vector<std::uint8_t> grey = {0, 77};
    const std::vector<std::uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(patternfeed_test::writePng(dir.file("rgb.png"), 2, 1, 3, rgb));
    ASSERT_TRUE(patternfeed_test::writePng(dir.file("grey.png"), 1, 2, 1, grey));
    ASSERT_TRUE(patternfeed_test::writePng(dir.file("rgba.png"), 2, 1, 4, rgba));

    struct Case {
        const char* file;
        int width, height;
        std::vector<std::uint8_t> pixels;
    };
    const Case cases[] = {
        {"rgb.png", 2, 1, {10, 20, 30, 255, 40, 50, 60, 255}},
        {"grey.png", 1, 2, {0, 0, 0, 255, 77, 77, 77, 255}},
        {"rgba.png", 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        const auto image = patternfeed::decodePngFile(dir.file(c.file));
        ASSERT_TRUE(image) << c.file;
        EXPECT_EQ(image->width, c.width) << c.file;
        EXPECT_EQ(image->height, c.height) << c.file;
        EXPECT_EQ(image->pixels, c.pixels) << c.file;
    }
    EXPECT_FALSE(patternfeed::decodePngFile(dir.file("missing.png")));
}

struct SendCase {
    int width, height;
    bool accepted;
    int size_code;
    const char* message;
};

TEST(PngImport, SendingTakesHdAndUhdAsBgraAndRefusesOtherSizes) {
    TempDir dir;
    const SendCase cases[] = {
        {1920, 1080, true, 1, ""},
        {3840, 2160, true, 0, ""},
        {1280, 720, false, 0, "PNG wrong dimensions\n"},
    };
    for (const auto& c : cases) {
        const auto path = dir.file("picture.png");
        ASSERT_TRUE(patternfeed_test::writeSolidPng(path, c.width, c.height, 200, 100, 50));
        testing::internal::CaptureStdout();
        const auto imported = patternfeed::loadPngForSending(path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.width;
        ASSERT_EQ(imported.has_value(), c.accepted) << c.width;
        if (!imported) continue;
        EXPECT_EQ(imported->size_code, c.size_code);
        EXPECT_EQ(imported->picture.format, patternfeed::PixelFormat::BGRA);
        EXPECT_EQ(imported->picture.width, c.width);
        const auto& pixels = imported->picture.pixels;
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(c.width) * c.height * 4);
        EXPECT_EQ((std::vector<int>{pixels[0], pixels[1], pixels[2], pixels[3]}), (std::vector<int>{50, 100, 200, 255}));
        EXPECT_EQ(pixels[pixels.size() - 4], 50);
    }
    std::ofstream(dir.file("broken.png")) << "not a picture";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(patternfeed::loadPngForSending(dir.file("broken.png")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not load PNG Image\n");
}

// Each command converts a PNG of its input size into a file of its output format and size.
TEST(PngConversionCommands, WriteRawFilesOfTheirFormatAndSize) {
    TempDir dir;
    for (const auto& command : patternfeed::kPngConversions) {
        const auto png = dir.file("in.png");
        ASSERT_TRUE(patternfeed_test::writeSolidPng(png, command.width, command.height, 255, 255, 255));
        const auto converted = patternfeed::convertPngForCommand(command, png);
        ASSERT_TRUE(converted) << command.action;
        ASSERT_EQ(converted->size(), command.bytes) << command.action;

        const auto out = dir.file(std::string(command.proposed_file_name));
        std::ofstream(out) << std::string(command.bytes + 1000, 'x');  // an older, longer file is replaced
        ASSERT_EQ(patternfeed::writeConversionFile(out, *converted), 0);
        const auto written = patternfeed_test::readFile(out);
        ASSERT_EQ(written.size(), command.bytes) << command.action;
        if (command.output == patternfeed::ConversionOutput::Uyvy) {
            EXPECT_EQ((std::vector<int>{written[0], written[1], written[2], written[3]}), (std::vector<int>{128, 235, 128, 235}));
            EXPECT_EQ(written[written.size() - 1], 235);
        } else {
            const std::size_t plane = command.bytes / 2;
            EXPECT_EQ(written[0] | written[1] << 8, 56075);
            EXPECT_EQ(written[plane - 2] | written[plane - 1] << 8, 56075);
            EXPECT_EQ(written[plane] | written[plane + 1] << 8, 32768);
        }

        // A PNG of another size is refused.
        ASSERT_TRUE(patternfeed_test::writeSolidPng(png, command.width / 2, command.height / 2, 0, 0, 0));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(patternfeed::convertPngForCommand(command, png)) << command.action;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "PNG wrong dimensions\n");
    }
}

TEST(PngConversionCommands, ReportsAFileThatCannotBeCreated) {
    TempDir dir;
    testing::internal::CaptureStderr();
    EXPECT_EQ(patternfeed::writeConversionFile(dir.file("no-such-folder/MyFile.UYVY"), {1, 2, 3}), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("fopen: ", 0), 0u);
}

// Still patterns read from the generated resources, in the format the sender takes.
TEST(StillPatterns, LoadEveryStillAsA1080Picture) {
    for (const auto& still : patternfeed::kStillResources) {
        const auto picture = patternfeed::loadStillResource(still);
        ASSERT_TRUE(picture) << still.name;
        EXPECT_EQ(picture->format, patternfeed::PixelFormat::UYVY) << still.name;
        EXPECT_EQ(picture->pixels.size(), 4147200u) << still.name;
    }
    const auto hdr = patternfeed::loadStillResource(patternfeed::kHdrTestResource);
    ASSERT_TRUE(hdr);
    EXPECT_EQ(hdr->format, patternfeed::PixelFormat::P216);
    EXPECT_EQ(hdr->pixels.size(), 8294400u);

    const auto red = patternfeed::loadStillResource(patternfeed::kStillResources[patternfeed::kStillRed]);
    ASSERT_TRUE(red);
    EXPECT_EQ((std::vector<int>{red->pixels[0], red->pixels[1], red->pixels[2], red->pixels[3]}), (std::vector<int>{90, 81, 239, 81}));
    EXPECT_FALSE(patternfeed::loadStillResource({"no-such-still", "yuv"}));
}

}  // namespace
