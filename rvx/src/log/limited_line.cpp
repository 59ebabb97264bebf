/*
 * Limits repeated messages on stderr to one per kind and interval, counting those held back and
 * reporting the count with the next line printed.
 */
#include "log/limited_line.h"

#include <cstdio>

namespace rvx::log {

LineLimiter::Decision LineLimiter::take(std::string_view kind, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = kinds_.find(kind);
    if (it == kinds_.end()) {
        kinds_.emplace(std::string(kind), KindState{now, 0});
        return {true, 0};
    }
    KindState& state = it->second;
    // With an interval of 10 s, lines at 0, 3, 6 and 11 s print the first, hold back two, and
    // print the last with a count of 2.
    if (now - state.last_printed < interval_) {
        ++state.held_back;
        return {false, state.held_back};
    }
    Decision decision{true, state.held_back};
    state.last_printed = now;
    state.held_back = 0;
    return decision;
}

bool limitedLine(std::string_view kind, std::string_view text) {
    // Never destroyed: threads of a program that is ending may still report a peer.
    static auto* limiter = new LineLimiter;
    const auto decision = limiter->take(kind, LineLimiter::Clock::now());
    if (!decision.print) return false;
    if (decision.held_back > 0) {
        // The precision is needed because a string_view need not end in a null character.
        std::fprintf(stderr, "%.*s (%llu more like it)\n", static_cast<int>(text.size()), text.data(),
                     static_cast<unsigned long long>(decision.held_back));
    } else {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
    return true;
}

}  // namespace rvx::log
