// Comma lists as they appear in the settings file and in the environment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rvx {

// The text without leading and trailing white space.
std::string trimmed(std::string_view text);

// Splits a comma list into its non-empty items, each trimmed and freed of the double quotes that
// the quoted-list form ("a","b") puts around them, as Linkconfig does when it reads the list.
std::vector<std::string> splitList(std::string_view text);

}  // namespace rvx
