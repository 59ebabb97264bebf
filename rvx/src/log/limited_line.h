// Lines on standard error about hostile or broken peers, at most one a second of each kind, so
// that a flood of bad connections can neither flood the log nor cost the time of writing it.
// Lines held back are counted, and the count goes out with the next line of that kind.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace rvx::log {

// Decides which lines of each kind go out: the first, then none until `interval` has passed.
// Thread-safe.
class LineLimiter {
public:
    using Clock = std::chrono::steady_clock;
    struct Decision {
        bool print = false;
        std::uint64_t held_back = 0;  // lines of this kind not printed since the last one that was
    };
    explicit LineLimiter(Clock::duration interval = std::chrono::seconds(1)) : interval_(interval) {}
    Decision take(std::string_view kind, Clock::time_point now);

private:
    struct KindState {
        Clock::time_point last_printed;
        std::uint64_t held_back = 0;
    };
    Clock::duration interval_;
    std::mutex mutex_;
    std::map<std::string, KindState, std::less<>> kinds_;
};

// Prints `text` as one line on standard error, followed by " (N more like it)" when lines of
// this kind were held back, unless a line of `kind` went out within the last second. True when
// the line was printed. `kind` names the event ("refused connection", "malformed peer"), not the
// peer, so that many peers cannot widen the budget.
bool limitedLine(std::string_view kind, std::string_view text);

}  // namespace rvx::log
