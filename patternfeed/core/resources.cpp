#include "core/resources.h"

#include <filesystem>

namespace patternfeed {

std::string resourceDirectory() {
    static const std::string directory = [] {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        const auto bin = error ? std::filesystem::current_path() : executable.parent_path();
        return (bin.parent_path() / "resources" / "patternfeed").string();
    }();
    return directory;
}

std::string resourcePath(std::string_view name, std::string_view type) {
    return resourceDirectory() + "/" + std::string(name) + "." + std::string(type);
}

}  // namespace patternfeed
