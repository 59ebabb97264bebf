/*
 * Keeps a send loop on time by sleeping until the next unit is due, and stamps that unit with the
 * wall-clock time at which it was due, not the time the thread woke. The count and origins have no
 * lock, so callers must serialise calls on one schedule.
 */
#include "sender/frame_schedule.h"

#include <cerrno>
#include <ctime>

namespace rvx {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kMaxLagNs = kNsPerSecond;
// Products of counts, clock units and rate terms overflow 64 bits after a few hours.
__extension__ using WideInt = __int128;

// With 60000/1001 units a second, count 2 in nanoseconds gives 2 * 1'000'000'000 * 1001 / 60000 =
// 33'366'666. The cut fraction does not add up, as later times start from the whole count again.
std::int64_t unitTime(std::int64_t count, std::int64_t per_second, std::int64_t rate_n, std::int64_t rate_d) {
    return static_cast<std::int64_t>(static_cast<WideInt>(count) * per_second * rate_d / rate_n);
}

}  // namespace

std::int64_t wallClock100ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 10'000'000 + now.tv_nsec / 100;
}

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

std::int64_t FrameSchedule::waitForTurn(std::int64_t units, std::int64_t rate_n, std::int64_t rate_d) {
    const std::int64_t now = monotonicNs();
    const bool new_rate = rate_n != rate_n_ || rate_d != rate_d_;
    // The rate is compared first: before the first call the stored rate is 0/0, and unitTime would
    // divide by zero.
    if (new_rate || now - (origin_ns_ + unitTime(count_, kNsPerSecond, rate_n_, rate_d_)) > kMaxLagNs) {
        rate_n_ = rate_n;
        rate_d_ = rate_d;
        origin_ns_ = now;
        origin_wall_100ns_ = wallClock100ns();
        count_ = 0;
    }
    const std::int64_t due = origin_ns_ + unitTime(count_, kNsPerSecond, rate_n_, rate_d_);
    const timespec deadline{static_cast<time_t>(due / kNsPerSecond), static_cast<long>(due % kNsPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    const std::int64_t timecode = origin_wall_100ns_ + unitTime(count_, 10'000'000, rate_n_, rate_d_);
    count_ += units;
    return timecode;
}

}  // namespace rvx
