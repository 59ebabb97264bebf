#include "core/rvx_command.h"

#include <cstring>

#include "common/percent_escape.h"
#include "core/fixed_text.h"
#include "core/source_list.h"

namespace feedviewer {
namespace {

// The zero byte is excluded first because strchr would find it as the string's terminator.
bool allowedInHost(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("!$&'()*+,-.:;=[]_~", c) != nullptr);
}

}  // namespace

RvxCommand parseRvxCommand(std::string_view full_text) {
    const std::string text = cutToField(full_text, kRvxCommandLimit + 1);
    static constexpr struct {
        std::string_view prefix;
        RvxCommandKind kind;
    } kPrefixes[] = {{"rvx://name=", RvxCommandKind::Name},
                     {"rvx://uid=", RvxCommandKind::Uid},
                     {"rvx://stream=", RvxCommandKind::Stream}};
    RvxCommand command;
    // There is no break, so a later table entry that also matches overwrites the earlier one.
    for (const auto& entry : kPrefixes) {
        if (filterMatches(text, entry.prefix) && text.size() >= entry.prefix.size()) {
            command.kind = entry.kind;
            command.argument = text.substr(entry.prefix.size());
        }
    }
    return command;
}

std::string percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const auto byte = common::percentEscapeAt(text, i)) {
            decoded.push_back(*byte);
            // Together with the loop's own step this passes the three characters of an escape, so
            // "%20" becomes one space.
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

std::string rvxCommandForSource(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string command = "rvx://name=";
    // Unsigned bytes keep both hex digits within 0 to 15 for UTF-8 bytes above 127. '%' is not an
    // allowed character, so it becomes "%25" and cannot be mistaken for an escape.
    for (unsigned char c : name) {
        if (allowedInHost(c)) {
            command.push_back(static_cast<char>(c));
        } else {
            command.push_back('%');
            command.push_back(kHex[c >> 4]);
            command.push_back(kHex[c & 15]);
        }
    }
    return command;
}

}  // namespace feedviewer
