#include "codec/thread_budget.h"

#include "codec/parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>

namespace rvx::codec {
namespace {

// A frame's coding may take half its period, so that the other end's decoding and the transport
// fit in the same period; a stream of unknown rate is held to 60 frames a second.
constexpr double kDeadlineShare = 0.5;
constexpr double kUnknownPeriodS = 1.0 / 60;
// Room for frames that cost more than the recent ones.
constexpr double kHeadroom = 1.25;
// Weight of the newest frame in the running figure.
constexpr double kNewWeight = 0.3;

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

int ThreadBudget::threadsFor(double frame_period_s) const {
    const int usable = usableThreads();
    if (cpu_ms_ < 0) return usable;
    const double period_ms = 1e3 * (frame_period_s > 0 ? frame_period_s : kUnknownPeriodS);
    const double needed = std::ceil(cpu_ms_ * kHeadroom / (period_ms * kDeadlineShare));
    return std::clamp(static_cast<int>(needed), 1, usable);
}

void ThreadBudget::record(double cpu_ms) {
    cpu_ms_ = cpu_ms_ < 0 ? cpu_ms : (1 - kNewWeight) * cpu_ms_ + kNewWeight * cpu_ms;
}

void ThreadBudget::run(int pieces, double frame_period_s, const std::function<void(int)>& work) {
    // Microseconds, so that the sum can be an integer updated from every thread.
    std::atomic<long long> cpu_us{0};
    parallelFor(pieces, threadsFor(frame_period_s), [&](int i) {
        const double start = threadCpuMs();
        work(i);
        cpu_us += std::llround((threadCpuMs() - start) * 1e3);
    });
    record(static_cast<double>(cpu_us.load()) / 1e3);
}

}  // namespace rvx::codec
