// Turning a request target into a path below the web root.
#pragma once

#include <string>
#include <string_view>

namespace linkconfig {

// Percent-decodes `text` (a "%" without two hex digits stays) and, up to the first "?", removes
// dot segments and repeated slashes; ".." never climbs above the leading "/". The rest, from the
// "?" on, is only decoded.
std::string decodeRequestPath(std::string_view text);

}  // namespace linkconfig
