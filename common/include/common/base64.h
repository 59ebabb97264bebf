// Base64 of RFC 4648: standard alphabet, "=" padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

std::string base64Encode(const std::uint8_t* data, std::size_t length);

// Decodes up to the first character outside the alphabet ("=" included) and drops the bits of an
// incomplete last group; any input is accepted.
std::vector<std::uint8_t> base64Decode(std::string_view text);

}  // namespace common
