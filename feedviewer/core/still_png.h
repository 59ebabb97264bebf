// Saves a still as a PNG through libpng, without loss beyond the one conversion a Y'CbCr picture
// needs to become R'G'B': BGRA as 8-bit RGBA with its alpha, UYVY as 8-bit RGB, P216 as 16-bit
// RGB. The picture keeps its own size; 4:2:2 chroma is shared by the two pixels of a pair.
#pragma once

#include <string>

#include "core/still_picture.h"

namespace feedviewer {

// The luma coefficients of the picture's colour matrix (limited range).
struct LumaCoefficients {
    double kr;
    double kb;
};

inline constexpr LumaCoefficients kBt709Luma{0.2126, 0.0722};
inline constexpr LumaCoefficients kBt601Luma{0.299, 0.114};

// Empty when the file was written, else why not; a file that could not be finished is removed.
std::string writeStillPng(const StillPicture& picture, LumaCoefficients matrix, const std::string& path);

}  // namespace feedviewer
