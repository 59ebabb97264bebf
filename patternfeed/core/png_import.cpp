/*
 * Turns PNG files into pictures to send, pattern frames and raw video files. The loaders all
 * decode through decodeWithMessage, which takes a size check and prints why no picture came back.
 * The pixels then either become BGRA in place or go through the RGBA converters to UYVY or P216.
 * convertPngForCommand leaves its result in memory, and writeConversionFile puts such bytes on
 * disk.
 */
#include "core/png_import.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "core/png_image.h"
#include "core/rgba_to_yuv.h"

namespace patternfeed {
namespace {

// The size is checked from the header, so a picture of another size is refused before its pixels
// take any memory.
std::optional<RgbaImage> decodeWithMessage(const std::string& path, const PngSizeCheck& acceptSize) {
    auto decoding = decodePngFileOfSize(path, acceptSize);
    // A refused size leaves the image empty as well, so it is tested first to get its own message.
    if (decoding.sizeRefused)
        std::printf("PNG wrong dimensions\n");
    else if (!decoding.image)
        std::printf("Could not load PNG Image\n");
    return std::move(decoding.image);
}

PngSizeCheck exactly(int width, int height) {
    return [width, height](int w, int h) { return w == width && h == height; };
}

bool isUhd(int width, int height) { return width == 3840 && height == 2160; }

}  // namespace

std::optional<ImportedPicture> loadPngForSending(const std::string& path) {
    auto image = decodeWithMessage(path, [](int width, int height) {
        return isUhd(width, height) || (width == 1920 && height == 1080);
    });
    if (!image) return std::nullopt;
    const bool uhd = isUhd(image->width, image->height);

    ImportedPicture imported;
    imported.size_code = uhd ? 0 : 1;
    imported.picture.format = PixelFormat::BGRA;
    imported.picture.width = image->width;
    imported.picture.height = image->height;
    imported.picture.pixels = std::move(image->pixels);
    auto& pixels = imported.picture.pixels;
    // RGBA to BGRA: bytes 0 and 2 of each pixel trade places, so 10 20 30 255 becomes 30 20 10
    // 255.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    return imported;
}

bool loadPngAsPatternUyvy(const std::string& path, std::uint8_t* uyvy) {
    const auto image = decodeWithMessage(path, exactly(kPatternWidth, kPatternHeight));
    if (!image) return false;
    // One thread: pattern pictures are often loaded many at a time, each on its own thread.
    rgbaToUyvy(image->pixels.data(), image->width, image->height, uyvy, 1);
    return true;
}

std::optional<std::vector<std::uint8_t>> convertPngForCommand(const PngConversion& command,
                                                              const std::string& png_path) {
    const auto image = decodeWithMessage(png_path, exactly(command.width, command.height));
    if (!image) return std::nullopt;
    // The converters are not told the buffer's size, so the table's byte count must match its
    // width and height: 640 x 360 x 2 = 460800 for UYVY, 1920 x 1080 x 4 = 8294400 for P216.
    std::vector<std::uint8_t> out(command.bytes);
    if (command.output == ConversionOutput::P216)
        rgbaToP216(image->pixels.data(), image->width, image->height, out.data());
    else
        rgbaToUyvy(image->pixels.data(), image->width, image->height, out.data());
    return out;
}

int writeConversionFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror("fopen");
        return -1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes buffered data, so a full disk may show only here; it also runs after a short
    // write, so the file never stays open.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::perror("fwrite");
        return -1;
    }
    return 0;
}

}  // namespace patternfeed
