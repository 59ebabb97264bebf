// Wakes a waiting thread from any thread, the device's real-time thread included: posting never
// blocks nor allocates. Every post lets one wait return.
#pragma once

#include <cerrno>
#include <semaphore.h>

namespace audio {

class WakeSignal {
public:
    WakeSignal() { sem_init(&semaphore_, 0, 0); }
    ~WakeSignal() { sem_destroy(&semaphore_); }

    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void post() { sem_post(&semaphore_); }
    void wait() {
        while (sem_wait(&semaphore_) != 0 && errno == EINTR) {
        }
    }

private:
    sem_t semaphore_;
};

}  // namespace audio
