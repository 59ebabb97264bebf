// Reading PNG pictures for sending and for the pattern resources, and the four commands that
// turn a PNG into a raw UYVY or P216 file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/picture.h"

namespace patternfeed {

// A PNG to send as it is: 1920x1080 (pattern size code 1) or 3840x2160 (code 0), as BGRA.
// Prints "Could not load PNG Image" or "PNG wrong dimensions" and gives nullopt otherwise.
struct ImportedPicture {
    Picture picture;
    int size_code = 1;
};
std::optional<ImportedPicture> loadPngForSending(const std::string& path);

// A 1920x1080 PNG converted to UYVY into `uyvy` (4,147,200 bytes); false (with the message
// printed) when it cannot be decoded or has another size, leaving `uyvy` untouched.
bool loadPngAsPatternUyvy(const std::string& path, std::uint8_t* uyvy);

enum class ConversionOutput { Uyvy, P216 };

struct PngConversion {
    std::string_view action;
    std::string_view panel_message;
    int width;
    int height;
    ConversionOutput output;
    std::size_t bytes;
    std::string_view proposed_file_name;
};

inline constexpr std::array<PngConversion, 4> kPngConversions = {{
    {"userSelectedPNGtoP216", "Select a 1920x1080 .png file with HDR", 1920, 1080, ConversionOutput::P216,
     8294400, "MyFile.P216"},
    {"userSelectedPNGtoUYVY_UHD", "Select a 3840x2160 .png file", 3840, 2160, ConversionOutput::Uyvy, 16588800,
     "MyFileUHD.UYVY"},
    {"userSelectedPNGtoUYVY", "Select a 1920x1080 .png file", 1920, 1080, ConversionOutput::Uyvy, 4147200,
     "MyFile.UYVY"},
    {"userSelectedPNGtoUYVYProxy", "Select a 640x360 .png file", 640, 360, ConversionOutput::Uyvy, 460800,
     "MyFile.UYVY"},
}};

// Decodes the PNG and converts it for the command; nullopt (with the message printed) when it
// cannot be decoded or has another size than the command takes.
std::optional<std::vector<std::uint8_t>> convertPngForCommand(const PngConversion& command,
                                                              const std::string& png_path);

// Replaces the file at `path` with the bytes. On failure prints the system error with the prefix
// "fopen" (or "fwrite" when the data could not all be written) and returns -1.
int writeConversionFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace patternfeed
