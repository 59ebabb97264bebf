// Runs the pieces of one job (picture slices) on a process-wide pool of worker threads. The
// calling thread works on its own job too, so jobs from several senders and receivers never
// wait for each other's pieces. The pool holds only as many threads as the largest job asked
// for, and a job wakes only the helpers it asked for.
#pragma once

#include <functional>

namespace rvx {

// The most threads a job can use: the cores this process may run on (taskset and cgroup limits
// included), at most the pool's limit.
int usableThreads();

// Calls work(i) for every i in [0, count) on at most `threads` threads, the calling one
// included, and returns when all have finished.
void parallelFor(int count, int threads, const std::function<void(int)>& work);

}  // namespace rvx
