// Wall time of jobs in milliseconds: one run, or the median of several.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace patternfeed_bench {

template <class Job>
double elapsedMs(Job&& job) {
    const auto start = std::chrono::steady_clock::now();
    job();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

template <class Job>
double medianMs(int runs, Job&& job) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(elapsedMs(job));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace patternfeed_bench
