/*
 * Holds the matching, hashing and planning behind the source menu, as functions without shared
 * state. planSourceMenu builds the visible items and decides whether the session should connect,
 * stop or stay as it is; carrying that out is left to its caller.
 */
#include "core/source_list.h"

#include <cctype>

namespace feedviewer {
namespace {

// Bytes are read as unsigned so that non-ASCII names hash alike whether char is signed or not. "a"
// gives 5381 x 33 + 97 = 177670.
std::uint32_t djb2(std::string_view text) {
    std::uint32_t h = 5381;
    for (unsigned char byte : text) h = h * 33 + byte;
    return h;
}

// toupper is undefined for negative values other than EOF, hence the cast through unsigned char.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

}  // namespace

std::uint32_t sourceListHash(const SourceList& list) {
    std::uint32_t sum = 0;
    for (const SourceEntry& entry : list) sum += djb2(entry.name) + djb2(entry.address);
    return sum;
}

int findSourceIndex(const SourceList& list, std::string_view name) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return static_cast<int>(i);
    return -1;
}

int findSourceIndexIgnoringCase(const SourceList& list, std::string_view name) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (equalIgnoringCase(list[i].name, name)) return static_cast<int>(i);
    return -1;
}

std::optional<std::size_t> filterMatches(std::string_view text, std::string_view filter) {
    if (filter.empty()) return 0;
    if (filter.size() > text.size()) return std::nullopt;
    for (std::size_t start = 0; start + filter.size() <= text.size(); ++start) {
        if (equalIgnoringCase(text.substr(start, filter.size()), filter)) return start;
    }
    return std::nullopt;
}

SourceMenuPlan planSourceMenu(const SourceList& list, std::string_view current, std::string_view filter,
                              bool session_requested) {
    SourceMenuPlan plan;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const SourceEntry& entry = list[i];
        // Tested before the filter, so hiding the remembered source from the menu neither stops
        // its session nor prevents a reconnect.
        if (equalIgnoringCase(entry.name, current)) plan.matchIndex = static_cast<int>(i);
        if (!filter.empty() && !filterMatches(entry.name, filter)) continue;
        // The tag is the index in the full list, not the position among the filtered items.
        plan.items.push_back({entry.name + " (" + entry.address + ")", static_cast<int>(i)});
    }
    // A match with a session already requested, or no match and no session, leaves the action at
    // None.
    if (plan.matchIndex >= 0) {
        if (!session_requested) plan.action = MenuRebuildAction::ConnectToMatch;
    } else if (session_requested) {
        plan.action = MenuRebuildAction::StopSession;
    }
    return plan;
}

std::string cleanFilterText(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    // The text has a non-space character by now, so the last one exists: "  a b " has first 2 and
    // last 4, giving the 3 characters "a b".
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

}  // namespace feedviewer
