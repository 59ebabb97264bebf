// Where the program's resource pictures live: resources/patternfeed/ beside the bin/ folder of
// the executable, in the build tree and after an install alike.
#pragma once

#include <string>
#include <string_view>

namespace patternfeed {

std::string resourceDirectory();

// The file of a resource named like "bars" or "animation/001" with a type like "yuv" or "png".
std::string resourcePath(std::string_view name, std::string_view type);

}  // namespace patternfeed
