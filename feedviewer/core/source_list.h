// The rules of the source menu: the list's hash that decides when the menu is rebuilt, the
// lookups by name, the filter, and what a rebuild does with the remembered source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace feedviewer {

struct SourceEntry {
    std::string name;     // "MACHINE (CHANNEL)"
    std::string address;  // the address text the finder gives
};

using SourceList = std::vector<SourceEntry>;

// Sum over the records of djb2(name) + djb2(address), wrapping at 32 bits; 0 for an empty list.
// The order of the records does not change it.
std::uint32_t sourceListHash(const SourceList& list);

// Index of the first record whose name equals `name` exactly, or -1.
int findSourceIndex(const SourceList& list, std::string_view name);

// Index of the first record whose name equals `name` ignoring case, or -1.
int findSourceIndexIgnoringCase(const SourceList& list, std::string_view name);

// Position of the filter in the text, compared ignoring case; an empty filter matches at 0.
std::optional<std::size_t> filterMatches(std::string_view text, std::string_view filter);

// A filter as the dialog stores it: on one line, without the spaces around it.
std::string cleanFilterText(std::string_view text);

struct SourceMenuItem {
    std::string title;  // "NAME (ADDRESS)"
    int tag;            // index in the list
};

enum class MenuRebuildAction {
    None,
    ConnectToMatch,  // the remembered source is back and no session is requested: connect
    StopSession,     // the received source has left the list
};

struct SourceMenuPlan {
    std::vector<SourceMenuItem> items;
    int matchIndex = -1;  // the record of the remembered source (a later equal name wins)
    MenuRebuildAction action = MenuRebuildAction::None;
};

SourceMenuPlan planSourceMenu(const SourceList& list, std::string_view current_source_name,
                              std::string_view filter, bool session_requested);

}  // namespace feedviewer
