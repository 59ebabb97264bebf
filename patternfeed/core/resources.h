// The files of the program's resource pictures, in resources/patternfeed/ of the install.
#pragma once

#include <string>
#include <string_view>

namespace patternfeed {

// The file of a resource named like "bars" or "animation/001" with a type like "yuv" or "png".
std::string resourcePath(std::string_view name, std::string_view type);

}  // namespace patternfeed
