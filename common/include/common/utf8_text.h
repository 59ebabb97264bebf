// Cutting UTF-8 text to a number of bytes without splitting a character.
#pragma once

#include <cstddef>
#include <string_view>

namespace common {

// The longest start of `text` of at most `max_bytes` bytes that does not end inside a multi-byte
// character.
std::string_view utf8Prefix(std::string_view text, std::size_t max_bytes);

}  // namespace common
