// Whole-file reading for the small text files of the suite (profiles, settings forms).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace common {

inline constexpr std::size_t kTextFileBufferSize = 1000000;

// A new zero-filled buffer of kTextFileBufferSize bytes holding the first bytes of the file (at most
// one less than the buffer, so the text is always terminated); nullptr when the file cannot be
// opened or read (a directory, for example).
std::unique_ptr<char[]> readTextFile(const std::string& path);

}  // namespace common
