// The name of Patternfeed's source: "Patternfeed" and the suffix taken from the program's path,
// announced by the SDK as "MACHINE (Patternfeed<suffix>)". The SDK makes a sender under any name
// but announces only names of 1 to 250 bytes without control characters, so a suffix that makes
// the full name longer is cut to what fits, and a name that still cannot be announced is said to
// be so rather than reported as created.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace patternfeed {

inline constexpr std::size_t kSourceNameSuffixMax = 255;
inline constexpr std::size_t kMaxSourceNameBytes = 250;

// The text between "[*" and the following "*]" of the program's path, cut to 255 bytes at a
// character boundary; empty when the path has no such pair.
std::string sourceNameSuffixFromPath(std::string_view program_path);

// "Patternfeed" followed by the suffix.
std::string sourceName(std::string_view suffix);

// Why the SDK would not announce a full source name; empty when it would.
std::string unannounceableReason(std::string_view full_name);

// The suffix, cut at a character boundary so that the full name fits, given the bytes the SDK
// puts around the name it was given (the machine name, " (" and ")").
std::string fittingSuffix(std::string_view suffix, std::size_t added_bytes);

struct SourceNaming {
    std::string channel;    // the name the program gave the SDK: "Patternfeed" and the suffix kept
    std::string name;       // the full name the SDK gave the source
    bool announced = true;  // false: receivers cannot find the source by name
    std::string note;       // what the user is told about the name; empty when it is as asked
};

// The naming of a source that the SDK called `full_name`, made with `suffix` where the program
// was asked for `asked_suffix`.
SourceNaming describeSourceName(std::string_view full_name, std::string_view asked_suffix, std::string_view suffix);

}  // namespace patternfeed
