#include "core/png_import.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/png_image.h"
#include "core/rgba_to_yuv.h"
#include "core/still_patterns.h"
#include "test_support.h"

namespace {

using patternfeed_test::TempDir;

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const auto crc = crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
    appendBigEndian(out, static_cast<std::uint32_t>(crc));
}

// A PNG whose header declares width x height (8-bit RGB) in a valid IHDR, with image data of one
// short zero row: readable up to its header, never decodable as a whole.
void writePngDeclaring(const std::string& path, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // depth 8, RGB, deflate, no filter, no interlace
    appendChunk(png, "IHDR", header);
    const std::vector<std::uint8_t> row(16, 0);
    std::vector<std::uint8_t> compressed(compressBound(row.size()));
    uLongf compressedSize = compressed.size();
    ASSERT_EQ(compress(compressed.data(), &compressedSize, row.data(), row.size()), Z_OK);
    compressed.resize(compressedSize);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                 static_cast<std::streamsize>(png.size()));
}

// What each import prints for a file, and whether it took it.
struct ImportOutcome {
    bool accepted;
    std::string printed;
};

template <typename Import>
ImportOutcome runImport(Import import) {
    testing::internal::CaptureStdout();
    const bool accepted = import();
    return {accepted, testing::internal::GetCapturedStdout()};
}

std::vector<std::pair<std::string, ImportOutcome>> everyImport(const std::string& path) {
    std::vector<std::pair<std::string, ImportOutcome>> outcomes;
    outcomes.emplace_back("sending", runImport([&] { return patternfeed::loadPngForSending(path).has_value(); }));
    std::vector<std::uint8_t> uyvy(patternfeed::kPatternUyvyBytes);
    outcomes.emplace_back("pattern", runImport([&] { return patternfeed::loadPngAsPatternUyvy(path, uyvy.data()); }));
    for (const auto& command : patternfeed::kPngConversions) {
        outcomes.emplace_back(std::string(command.action), runImport([&] {
            return patternfeed::convertPngForCommand(command, path).has_value();
        }));
    }
    return outcomes;
}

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

// The size comes from the header: a file that declares a size no import takes is refused as the wrong
// size whatever its image data, and one that declares a size they take but cannot be decoded is
// refused as unreadable.
TEST(PngImport, EveryImportChecksTheSizeTheHeaderDeclares) {
    TempDir dir;
    struct Case {
        std::uint32_t width, height;
        const char* message;
    };
    const Case cases[] = {
        {60000, 60000, "PNG wrong dimensions\n"},
        {1000000, 1, "PNG wrong dimensions\n"},
        {1280, 720, "PNG wrong dimensions\n"},
        {1, 1, "PNG wrong dimensions\n"},
    };
    for (const auto& c : cases) {
        const auto path = dir.file("declared.png");
        writePngDeclaring(path, c.width, c.height);
        for (const auto& [import, outcome] : everyImport(path)) {
            SCOPED_TRACE(import + " of " + std::to_string(c.width) + "x" + std::to_string(c.height));
            EXPECT_FALSE(outcome.accepted);
            EXPECT_EQ(outcome.printed, c.message);
        }
    }
    // 1920x1080 is what the sending, pattern and two commands take: their decode is tried and fails.
    const auto path = dir.file("hd-truncated.png");
    writePngDeclaring(path, 1920, 1080);
    for (const auto& [import, outcome] : everyImport(path)) {
        SCOPED_TRACE(import);
        EXPECT_FALSE(outcome.accepted);
        const bool takesHd = import != "userSelectedPNGtoUYVY_UHD" && import != "userSelectedPNGtoUYVYProxy";
        EXPECT_EQ(outcome.printed, takesHd ? "Could not load PNG Image\n" : "PNG wrong dimensions\n");
    }
}

// In a child process of the death test: limits the address space to what the process holds now and
// room for one UHD picture, loads both files and exits 0 when the first is refused and the second loaded.
[[noreturn]] void loadUnderAddressSpaceLimit(const std::string& huge, const std::string& uhd) {
    constexpr rlim_t kRoom = 128u << 20;  // a UHD picture takes 33 MB; 60000x60000 would take 14.4 GB
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlimit limit{static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kRoom, RLIM_INFINITY};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
    const bool refused = !patternfeed::loadPngForSending(huge);
    const bool loaded = patternfeed::loadPngForSending(uhd).has_value();
    std::fprintf(stderr, "refused %d loaded %d\n", refused, loaded);
    std::_Exit(refused && loaded ? 0 : 1);
}

// Under an address-space limit far below what a 60000x60000 picture would take, but with room for
// a UHD one, a file declaring 60000x60000 is refused and a real UHD picture still loads: the wrong
// size costs no more memory than a right one.
TEST(PngImport, AHugeDeclaredSizeIsRefusedWithinTheMemoryOfARightOne) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
    TempDir dir;
    const auto huge = dir.file("huge.png");
    const auto uhd = dir.file("uhd.png");
    writePngDeclaring(huge, 60000, 60000);
    ASSERT_TRUE(patternfeed_test::writeSolidPng(uhd, 3840, 2160, 1, 2, 3));
    EXPECT_EXIT(loadUnderAddressSpaceLimit(huge, uhd), testing::ExitedWithCode(0), "refused 1 loaded 1");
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
