// Reading the "%XX" escapes of web addresses and rvx:// commands.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace common {

// The byte that the escape "%XX" (two hex digits, either case) at position i of the text stands
// for; nothing when no complete escape starts there.
inline std::optional<char> percentEscapeAt(std::string_view text, std::size_t i) {
    const auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() < 3 || i > text.size() - 3) return std::nullopt;
    if (text[i] != '%') return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<char>(high * 16 + low);
}

}  // namespace common
