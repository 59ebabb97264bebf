// PNG decoding to 8-bit RGBA (4 bytes a pixel, alpha last, rows without gaps) through libpng.
// Grey, palette and 16-bit files are converted to that form; files without alpha get 255.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace patternfeed {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width x height x 4
};

// nullopt when the file cannot be read or is not a PNG.
std::optional<RgbaImage> decodePngFile(const std::string& path);

// Reads the file's header first and decodes only a picture whose declared size `acceptSize` takes:
// a file that declares another size, however large, costs no pixel memory and no decoding.
struct PngDecoding {
    std::optional<RgbaImage> image;
    bool sizeRefused = false;  // the header was read and its size refused
};
using PngSizeCheck = std::function<bool(int width, int height)>;
PngDecoding decodePngFileOfSize(const std::string& path, const PngSizeCheck& acceptSize);

}  // namespace patternfeed
