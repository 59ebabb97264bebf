/*
 * Decodes a request path in one pass, resolving dot segments and merging repeated slashes as it
 * copies. Each segment is settled when a slash, the query or the end of the text closes it.
 */
#include "core/request_path.h"

#include "common/percent_escape.h"

namespace linkconfig {
namespace {

// Applies dot-segment removal when the segment that was just written ends.
void finishSegment(std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    const std::string_view segment = std::string_view(path).substr(slash + 1);
    if (segment == ".") {
        path.resize(slash + 1);
    } else if (segment == "..") {
        // "/a/b/.." becomes "/a/b", then "/a/"; "/.." becomes empty and is put back to "/", so the
        // path never climbs above the root.
        path.resize(slash);
        const std::size_t previous = path.rfind('/');
        path.resize(previous == std::string::npos ? 0 : previous + 1);
        if (path.empty()) path.push_back('/');
    }
}

}  // namespace

std::string decodeRequestPath(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    bool inQuery = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Decoding comes before the tests below, so an escaped dot, slash or question mark acts
        // like a plain one.
        if (const auto byte = common::percentEscapeAt(text, i)) {
            c = *byte;
            i += 2;
        }
        // The query is decoded too, but its dots and slashes stay.
        if (inQuery) {
            result += c;
            continue;
        }
        if (c == '?') {
            finishSegment(result);
            inQuery = true;
            result += c;
        } else if (c == '/') {
            finishSegment(result);
            if (result.empty() || result.back() != '/') result += '/';
        } else {
            result += c;
        }
    }
    if (!inQuery) finishSegment(result);
    return result;
}

}  // namespace linkconfig
