// Finds a source for rvxprobe: by its full name, or else the one source whose name contains
// the text, ignoring case.
#pragma once

#include <string>

namespace rvxprobe {

struct FoundSource {
    std::string name;
    std::string address;
};

// Looks for up to `timeout_ms`; false with a one-line reason when nothing or several match.
bool findSource(const std::string& wanted, const std::string& extra_addresses, int timeout_ms, FoundSource& found,
                std::string& error);

}  // namespace rvxprobe
