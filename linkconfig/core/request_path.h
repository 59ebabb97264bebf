// Turning a request target into a file path below the web root.
#pragma once

#include <string>
#include <string_view>

// Every byte outside [0-9A-Za-z-_.~] as %XX (upper-case hex), so that the web root survives being
// joined with a request target and decoded together with it.
std::string percentEncode(std::string_view text);

// Percent-decodes `text` (a "%" without two hex digits stays) and, up to the first "?", removes
// dot segments and repeated slashes; ".." never climbs above the leading "/". The rest, from the
// "?" on, is only decoded.
std::string decodeRequestPath(std::string_view text);
