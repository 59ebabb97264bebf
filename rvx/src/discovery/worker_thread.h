// A background thread that its owner stops on destruction. Its body waits through pause() or on
// stopFd() (readable once a stop is asked for), so blocking socket waits end promptly too.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace rvx::discovery {

class WorkerThread {
public:
    explicit WorkerThread(std::function<void(WorkerThread&)> body);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Sleeps for the duration; false when the thread is asked to stop.
    bool pause(std::chrono::milliseconds duration);
    bool stopping() const { return stopping_.load(); }
    int stopFd() const { return stop_fd_; }

private:
    std::atomic<bool> stopping_{false};
    int stop_fd_ = -1;
    std::thread thread_;
};

}  // namespace rvx::discovery
