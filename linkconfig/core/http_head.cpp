/*
 * Chooses a reply's content type and status phrase from fixed lists, and parses an announced body
 * length strictly.
 */
#include "core/http_head.h"

#include <charconv>

namespace linkconfig {
namespace {

bool endsWith(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

}  // namespace

ContentType contentTypeFor(std::string_view filePath) {
    static constexpr struct {
        std::string_view ending;
        ContentType type;
    } kTypes[] = {
        {".gif", {"image/gif", true}},         {".jpg", {"image/jpeg", true}},
        {".png", {"image/png", true}},         {".css", {"text/css", false}},
        {".js", {"text/javascript", false}},   {".zip", {"application/zip", false}},
        {".xml", {"text/xml", false}},         {".txt", {"text/plain", false}},
    };
    // A path over 255 bytes is served as a page whatever its ending.
    if (filePath.size() > 255) return kPageType;
    const std::size_t slash = filePath.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? filePath : filePath.substr(slash + 1);
    // The comparison is case-sensitive: "a.png" is a cacheable picture, while "a.PNG" falls
    // through to the page type, as does a name without a listed ending.
    for (const auto& entry : kTypes)
        if (endsWith(name, entry.ending)) return entry.type;
    return kPageType;
}

std::optional<long long> parseContentLength(std::string_view value) {
    long long length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    // from_chars accepts a minus sign and stops at the first non-digit, so both are checked here:
    // "-5" and "12a" give none, as do an empty value and a number too large for long long.
    if (value.empty() || value.front() == '-' || error != std::errc() || end != value.data() + value.size())
        return std::nullopt;
    return length;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Refused";
    }
}

}  // namespace linkconfig
