/*
 * Loads a still pattern from its resource file as a picture of the fixed pattern size. PNG files
 * are converted to UYVY; other types are read as raw bytes in the picture's own layout.
 */
#include "core/still_patterns.h"

#include <cstdio>
#include <memory>

#include "core/png_import.h"
#include "core/resources.h"

namespace patternfeed {
namespace {

bool readRawFile(const std::string& path, std::vector<std::uint8_t>& into) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return false;
    // Reads at most the size of `into`, which the caller must have set; bytes that a shorter file
    // does not fill keep their zeros.
    std::fread(into.data(), 1, into.size(), file.get());
    return !std::ferror(file.get());
}

}  // namespace

std::optional<Picture> loadStillResource(const StillResource& resource) {
    Picture picture;
    picture.width = kPatternWidth;
    picture.height = kPatternHeight;
    const std::string path = resourcePath(resource.name, resource.type);
    if (resource.type == "png") {
        picture.pixels.resize(kPatternUyvyBytes);
        if (!loadPngAsPatternUyvy(path, picture.pixels.data())) return std::nullopt;
        return picture;
    }
    picture.format = resource.type == "P216" ? PixelFormat::P216 : PixelFormat::UYVY;
    picture.pixels.resize(pictureBytes(picture.format, picture.width, picture.height));
    if (!readRawFile(path, picture.pixels)) return std::nullopt;
    return picture;
}

}  // namespace patternfeed
