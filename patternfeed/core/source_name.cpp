/*
 * Builds the source's name and judges what the SDK made of it. The suffix comes from the program's
 * path and goes behind a fixed name; once the SDK has given the full name, fittingSuffix works out
 * a shorter suffix if needed and describeSourceName words the result for the user.
 */
#include "core/source_name.h"

#include <algorithm>

#include "common/utf8_text.h"

namespace patternfeed {
namespace {

constexpr std::string_view kProgramName = "Patternfeed";

}  // namespace

std::string sourceNameSuffixFromPath(std::string_view program_path) {
    const auto open = program_path.find("[*");
    if (open == std::string_view::npos) return {};
    // Skips the two bytes of the opening mark, so that "/[*-B*]/app" gives "-B"; the closing mark
    // is looked for only from here.
    const auto start = open + 2;
    const auto close = program_path.find("*]", start);
    if (close == std::string_view::npos) return {};
    return std::string(common::utf8Prefix(program_path.substr(start, close - start), kSourceNameSuffixMax));
}

std::string sourceName(std::string_view suffix) { return std::string(kProgramName) + std::string(suffix); }

std::string unannounceableReason(std::string_view full_name) {
    if (full_name.empty()) return "the source has no name";
    if (full_name.size() > kMaxSourceNameBytes)
        return "its full name has " + std::to_string(full_name.size()) + " bytes, more than the " +
               std::to_string(kMaxSourceNameBytes) + " a source name may have";
    const bool control = std::any_of(full_name.begin(), full_name.end(), [](char c) {
        // A char may be signed: without the cast, UTF-8 bytes from 0x80 up would be negative and
        // count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    if (control) return "its name holds control characters";
    return {};
}

std::string fittingSuffix(std::string_view suffix, std::size_t added_bytes) {
    const std::size_t used = added_bytes + kProgramName.size();
    // Stays at 0 instead of wrapping when the rest fills the limit: 240 added bytes and the 11 of
    // the program name already pass 250.
    const std::size_t room = used < kMaxSourceNameBytes ? kMaxSourceNameBytes - used : 0;
    return std::string(common::utf8Prefix(suffix, room));
}

SourceNaming describeSourceName(std::string_view full_name, std::string_view asked_suffix, std::string_view suffix) {
    SourceNaming naming{sourceName(suffix), std::string(full_name), true, {}};
    // A reason against announcing wins over a cut, so the user gets only the one note.
    if (const std::string reason = unannounceableReason(full_name); !reason.empty()) {
        naming.announced = false;
        naming.note = "Not announced: receivers cannot find this source, as " + reason + ".";
    } else if (suffix.size() < asked_suffix.size()) {
        naming.note = "The name suffix was cut from " + std::to_string(asked_suffix.size()) + " to " +
                      std::to_string(suffix.size()) + " bytes, as a source name may have at most " +
                      std::to_string(kMaxSourceNameBytes) + " bytes.";
    }
    return naming;
}

}  // namespace patternfeed
