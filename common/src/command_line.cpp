/*
 * Small helpers for reading arguments: they match words against a table, list the accepted words,
 * parse integers and split "--name=value".
 */
#include "common/command_line.h"

#include <charconv>

namespace common {

std::optional<int> lookUp(std::span<const NamedValue> values, std::string_view text) {
    // The match is exact and case-sensitive, and the first entry wins among duplicates.
    for (const NamedValue& value : values)
        if (value.text == text) return value.value;
    return std::nullopt;
}

std::string listOf(std::span<const NamedValue> values) {
    std::string list;
    for (const NamedValue& value : values) {
        if (!list.empty()) list += '|';
        list += value.text;
    }
    return list;
}

std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12x" stops at 'x' and is refused, as are empty text, a
    // leading '+' or space, and overflow.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

NamedArgument splitArgument(std::string_view argument) {
    // Splits at the first '=': "--a=b=c" gives "--a" and "b=c".
    if (const auto equals = argument.find('='); argument.starts_with("--") && equals != std::string_view::npos)
        return {argument.substr(0, equals), argument.substr(equals + 1)};
    return {argument, std::nullopt};
}

}  // namespace common
