/*
 * Finds a start tag by name and reads quoted attribute values from it by plain text search.
 * findStartTag() returns a view into the caller's text, which must outlive it, while
 * attributeValue() returns a decoded copy.
 */
#include "elements/xml_attributes.h"

#include <cctype>

namespace rvx {
namespace {

bool isNameChar(char c) {
    // The cast matters because isalnum() is undefined for negative values, which bytes above 127
    // can be as plain char.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.';
}

std::string decodeEntities(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        static constexpr std::pair<std::string_view, char> kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool matched = false;
        for (const auto& [entity, c] : kEntities) {
            if (value.substr(i, entity.size()) == entity) {
                out += c;
                // Skips the rest of the entity, the loop adding the last step. Decoded text is not
                // scanned again, so "&amp;lt;" gives "&lt;" and not "<".
                i += entity.size() - 1;
                matched = true;
                break;
            }
        }
        // An unknown entity stays as written, its ampersand included.
        if (!matched) out += '&';
    }
    return out;
}

}  // namespace

std::string_view findStartTag(std::string_view text, std::string_view name) {
    for (std::size_t pos = text.find('<'); pos != std::string_view::npos; pos = text.find('<', pos + 1)) {
        if (text.substr(pos + 1, name.size()) != name) continue;
        const std::size_t after = pos + 1 + name.size();
        // The name must end here, or a search for "rvx_ptz_zoom" would stop at
        // "rvx_ptz_zoom_speed".
        if (after < text.size() && isNameChar(text[after])) continue;
        const std::size_t end = text.find('>', after);
        if (end == std::string_view::npos) return {};
        return text.substr(pos, end - pos + 1);
    }
    return {};
}

std::optional<std::string> attributeValue(std::string_view tag, std::string_view attribute) {
    std::size_t pos = 0;
    while ((pos = tag.find(attribute, pos)) != std::string_view::npos) {
        // Rejects a hit inside a longer name, such as "speed" in "zoom_speed".
        const bool starts = pos > 0 && !isNameChar(tag[pos - 1]);
        std::size_t i = pos + attribute.size();
        // Moved on before the checks, so every rejected hit continues the search behind it.
        pos = i;
        if (!starts) continue;
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        if (i >= tag.size() || tag[i] != '=') continue;
        ++i;
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
        const char quote = tag[i];
        // Only the same kind of quote closes the value, so the other kind may appear inside.
        const std::size_t close = tag.find(quote, i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return decodeEntities(tag.substr(i + 1, close - i - 1));
    }
    return std::nullopt;
}

}  // namespace rvx
