// How many threads the pieces of one stream's frames need: the CPU time its recent frames took,
// against the time a frame may take. Easy pictures stay on the calling thread; heavy ones get
// just enough helpers to finish by their deadline, whatever number of cores the machine has, so
// that a frame costs the same CPU on a large machine as on a small one.
#pragma once

#include <functional>

namespace rvx::codec {

class ThreadBudget {
public:
    // Runs work(i) for i in [0, pieces) on the threads that a frame of `frame_period_s` seconds
    // (0 when unknown) needs, and notes the CPU time they took.
    void run(int pieces, double frame_period_s, const std::function<void(int)>& work);

    // The threads the next frame gets: all usable ones until a frame has been measured.
    int threadsFor(double frame_period_s) const;
    // The CPU time of one frame's pieces, in all.
    void record(double cpu_ms);

private:
    double cpu_ms_ = -1.0;
};

}  // namespace rvx::codec
