// Which sources the finder sees and which one the user chose. The discovery thread replaces the
// list; the main thread and the receive thread read copies of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/source_list.h"

namespace feedviewer {

inline constexpr std::size_t kSourceNameSize = 1000;

struct SelectionState {
    // Set by the discovery thread from before it fetches the list until it has posted the rebuild.
    std::atomic<int> listBusy{0};
    // Set while any menu of the program is open: the list the user browses must hold still.
    std::atomic<int> menuOpen{0};
    // Set by the receive thread while it sets up a connection, for the same reason.
    std::atomic<int> setupHold{0};
    std::atomic<int> listFetched{0};  // the finder has returned a list at least once
    std::atomic<int> selectedIndex{-1};
    std::atomic<std::int64_t> lastListHash{-1};

    void replaceList(SourceList list);
    SourceList list() const;
    std::size_t listSize() const;

    // The full name of the chosen source, remembered for the rest of the run.
    void setCurrentSourceName(const std::string& name);
    std::string currentSourceName() const;

private:
    mutable std::mutex lock_;
    SourceList sourceList_;
    std::string currentSourceName_;
};

// Waits (10 µs polls) while the discovery thread is replacing the list.
void waitWhileListBusy(const SelectionState& state);

}  // namespace feedviewer
