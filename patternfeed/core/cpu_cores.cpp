#include "core/cpu_cores.h"

#include <sched.h>

#include <thread>

namespace patternfeed {

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace patternfeed
