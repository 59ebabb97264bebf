/*
 * Finds resource folders beside the program's own directory: for /opt/app/bin/viewer, the folder
 * "icons" gives /opt/app/resources/icons.
 */
#include "common/resource_directory.h"

#include <filesystem>

namespace common {

std::string resourceDirectory(std::string_view folder) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, the working directory stands in for the program's.
    const auto bin = error ? std::filesystem::current_path(error) : executable.parent_path();
    return (bin.parent_path() / "resources" / folder).string();
}

}  // namespace common
