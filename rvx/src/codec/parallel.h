// Runs the pieces of one job (picture slices) on a process-wide pool of worker threads. The
// calling thread works on its own job too, so jobs from several senders and receivers never
// wait for each other's pieces.
#pragma once

#include <functional>

namespace rvx {

// Calls work(i) for every i in [0, count) and returns when all have finished.
void parallelFor(int count, const std::function<void(int)>& work);

}  // namespace rvx
