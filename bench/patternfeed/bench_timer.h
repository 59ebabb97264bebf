// Runs a job several times and gives the median wall time in milliseconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace patternfeed_bench {

template <class Job>
double medianMs(int runs, Job&& job) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        job();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace patternfeed_bench
