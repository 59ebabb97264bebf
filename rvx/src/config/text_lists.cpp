/*
 * Breaks comma-separated text into clean items: quotes are removed first, then outer white space,
 * and whatever is empty after that is dropped.
 */
#include "config/text_lists.h"

namespace rvx {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> items;
    while (true) {
        std::size_t comma = text.find(',');
        std::string unquoted;
        // Without a further comma, substr takes the whole rest. For "a", b,, the pieces are a, b
        // and two empty ones, so the result is a and b.
        for (char c : text.substr(0, comma))
            if (c != '"') unquoted += c;
        std::string item = trimmed(unquoted);
        if (!item.empty()) items.push_back(std::move(item));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

}  // namespace rvx
