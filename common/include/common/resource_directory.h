// Where a program's resources (pictures, web pages) live: resources/<folder>/ beside the bin/
// folder of the executable, in the build tree and after an install alike.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The folder for the running executable, found through its real path, so that a link to the
// program from elsewhere still finds the install's resources. When the executable cannot be found,
// the current directory stands for bin/.
std::string resourceDirectory(std::string_view folder);

}  // namespace common
