/*
 * Runs a body on its own thread and wakes it through an eventfd when the owner destroys the
 * object.
 */
#include "discovery/worker_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace rvx::discovery {

// thread_ is the last member, so the flag and descriptor are ready before the body runs.
WorkerThread::WorkerThread(std::function<void(WorkerThread&)> body)
    : stop_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this, body = std::move(body)] { body(*this); }) {}

WorkerThread::~WorkerThread() {
    // Set before the write, so a body woken by the descriptor already sees the flag.
    stopping_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(stop_fd_, &one, sizeof one);
    // The descriptor is closed only after the join, as the body may still be polling it.
    thread_.join();
    close(stop_fd_);
}

bool WorkerThread::pause(std::chrono::milliseconds duration) {
    if (stopping_) return false;
    pollfd wait{stop_fd_, POLLIN, 0};
    // Nothing here drains the descriptor, so once stopped, later waits on it return at once.
    poll(&wait, 1, static_cast<int>(duration.count()));
    return !stopping_;
}

}  // namespace rvx::discovery
