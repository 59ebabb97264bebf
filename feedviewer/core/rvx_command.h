// The rvx:// commands that open a source by name (rvx://name=STUDIO%20(Cam%201)).
#pragma once

#include <string>
#include <string_view>

namespace feedviewer {

enum class RvxCommandKind { None, Name, Uid, Stream };

struct RvxCommand {
    RvxCommandKind kind = RvxCommandKind::None;
    std::string argument;
};

// Longest command text taken; the rest is cut off.
inline constexpr std::size_t kRvxCommandLimit = 511;

// Recognises "rvx://name=", "rvx://uid=" and "rvx://stream=" anywhere in the text, ignoring case;
// when several occur the last in that order decides. The argument is the text after the prefix.
RvxCommand parseRvxCommand(std::string_view text);

// Replaces %XX escapes by their bytes (UTF-8 as delivered); malformed escapes stay as they are.
std::string percentDecode(std::string_view text);

// "rvx://name=" followed by the name, percent-encoded for a URL host part.
std::string rvxCommandForSource(std::string_view source_name);

}  // namespace feedviewer
