#include "core/resources.h"

#include "common/resource_directory.h"

namespace patternfeed {

std::string resourcePath(std::string_view name, std::string_view type) {
    // Found once: the animation asks for its pictures frame after frame.
    static const std::string directory = common::resourceDirectory("patternfeed");
    return directory + "/" + std::string(name) + "." + std::string(type);
}

}  // namespace patternfeed
