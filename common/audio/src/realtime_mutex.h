// A mutex with priority inheritance, for state shared with the device's real-time thread: while
// that thread waits, the holder runs at its priority, so the wait lasts only the holder's short
// critical section and never the time other work would take first.
#pragma once

#include <pthread.h>

namespace audio {

class RealtimeMutex {
public:
    RealtimeMutex() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~RealtimeMutex() { pthread_mutex_destroy(&mutex_); }

    RealtimeMutex(const RealtimeMutex&) = delete;
    RealtimeMutex& operator=(const RealtimeMutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

}  // namespace audio
