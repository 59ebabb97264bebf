// Patternfeed's source name on any program path and any machine-name length: the suffix taken from
// the path and the suffix cut to fit are starts of what they were cut from, never end inside a
// character, and the full name fits whenever the machine's name leaves room for "Patternfeed".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/source_name.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `prefix` is a start of `text` that stops before a character's first byte or at the end.
void checkCut(std::string_view text, std::string_view prefix) {
    check(text.starts_with(prefix));
    check(prefix.size() == text.size() || prefix.empty() || !isContinuationByte(text[prefix.size()]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte stands for the bytes the SDK adds around the name (machine name and brackets).
    const std::size_t added = data[0];
    const std::string_view path(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string suffix = patternfeed::sourceNameSuffixFromPath(path);
    check(suffix.size() <= patternfeed::kSourceNameSuffixMax);
    check(path.find(suffix) != std::string_view::npos);

    const std::string fitted = patternfeed::fittingSuffix(suffix, added);
    checkCut(suffix, fitted);
    const std::size_t full = added + patternfeed::sourceName(fitted).size();
    if (added + patternfeed::sourceName("").size() <= patternfeed::kMaxSourceNameBytes)
        check(full <= patternfeed::kMaxSourceNameBytes);
    else
        check(fitted.empty());

    const std::string name = std::string(added, 'M') + " (" + patternfeed::sourceName(fitted) + ")";
    const patternfeed::SourceNaming naming = patternfeed::describeSourceName(name, suffix, fitted);
    check(naming.name == name);
    check(naming.announced == patternfeed::unannounceableReason(name).empty());
    check(naming.announced || !naming.note.empty());
    return 0;
}
