// Process-wide SDK state behind the C API: the configuration read at initialisation.
#pragma once

#include "config/rvx_config.h"

#include <string_view>
#include <vector>
#include <string>

namespace rvx {

// A copy of the configuration read by RVXlib_initialize (read now if that was skipped).
Config libraryConfig();
// Forgets it, so that the next initialisation reads the file again.
void forgetLibraryConfig();

// The extra addresses that the process's finders were given, kept for the life of the library:
// receivers look their source up there again when it goes away.
void rememberFinderAddresses(const std::vector<std::string>& addresses);
std::vector<std::string> finderAddresses();

// A C metadata text by its length rule: with or without the terminating zero; 0 or less: up
// to the zero.
std::string_view metadataText(const char* data, int length);

// A comma-separated list, items trimmed, empty items left out.
std::vector<std::string> splitList(const char* text);

}  // namespace rvx
