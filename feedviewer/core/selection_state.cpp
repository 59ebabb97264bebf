/*
 * Guards the source list and the chosen name with one mutex and hands out copies, so a caller can
 * walk a list while another thread replaces it. Each call locks separately, so two calls in a row
 * may see different lists.
 */
#include "core/selection_state.h"

#include <chrono>
#include <thread>

#include "core/fixed_text.h"

namespace feedviewer {

void SelectionState::replaceList(SourceList list) {
    std::lock_guard lock(lock_);
    sourceList_ = std::move(list);
}

SourceList SelectionState::list() const {
    std::lock_guard lock(lock_);
    return sourceList_;
}

std::size_t SelectionState::listSize() const {
    std::lock_guard lock(lock_);
    return sourceList_.size();
}

void SelectionState::setCurrentSourceName(const std::string& name) {
    std::lock_guard lock(lock_);
    currentSourceName_ = cutToField(name, kSourceNameSize);
}

std::string SelectionState::currentSourceName() const {
    std::lock_guard lock(lock_);
    return currentSourceName_;
}

// Polls without taking the mutex.
void waitWhileListBusy(const SelectionState& state) {
    while (state.listBusy != 0) std::this_thread::sleep_for(std::chrono::microseconds(10));
}

}  // namespace feedviewer
