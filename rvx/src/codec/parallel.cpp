/*
 * Splits a job into numbered pieces that the calling thread and pooled helpers claim from one
 * shared atomic counter. parallelFor runs small jobs inline and passes larger ones to a single
 * pool, which queues the job, wakes helpers and works on it from the calling thread too. The call
 * returns once the finished count reaches the total; a helper arriving later finds nothing to
 * claim.
 */
#include "codec/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

namespace rvx {
namespace {

// More helpers than this only add wake-ups: no picture job has more independent work.
constexpr int kMaxThreads = 8;

// Shared ownership lets a late helper still read the counters after run has returned. `work`
// belongs to the caller, and is only called for a claimed piece, which run waits for.
struct Job {
    const std::function<void(int)>* work = nullptr;
    int count = 0;
    // Helpers still to take part; each worker that joins takes one place.
    int places = 0;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable finished;

    void runPieces() {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            (*work)(i);
            // Only the thread finishing the last piece notifies. Taking the mutex first keeps the
            // wake-up from falling between the waiter's check and its sleep.
            if (done.fetch_add(1) + 1 == count) {
                std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
    }
};

class WorkerPool {
public:
    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

    void run(int count, int helpers, const std::function<void(int)>& work) {
        auto job = std::make_shared<Job>();
        job->work = &work;
        job->count = count;
        job->places = helpers;
        {
            std::lock_guard lock(mutex_);
            // Threads are started when a job first needs them, and kept.
            while (static_cast<int>(threads_.size()) < helpers) threads_.emplace_back([this] { loop(); });
            jobs_.push_back(job);
        }
        for (int i = 0; i < helpers; ++i) wake_.notify_one();
        // Guarantees progress even when every helper is busy elsewhere.
        job->runPieces();
        std::unique_lock lock(job->mutex);
        job->finished.wait(lock, [&] { return job->done.load() == count; });
    }

private:
    void loop() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                if (stopping_) return;
                // Copied before the pop, so the job outlives its place in the queue. With 3
                // helpers, places goes 2, 1, 0 and the third removes it.
                job = jobs_.front();
                // A job that has its helpers, or whose pieces are all taken, leaves the queue.
                if (--job->places <= 0 || job->next.load() >= job->count) jobs_.pop_front();
            }
            job->runPieces();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

WorkerPool& pool() {
    static WorkerPool workers;
    return workers;
}

}  // namespace

int usableThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
    if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, kMaxThreads);
}

void parallelFor(int count, int threads, const std::function<void(int)>& work) {
    // The caller counts as one thread: 4 pieces on 8 threads need 3 helpers, and 0 or 1 piece
    // needs none.
    const int helpers = std::min(count, threads) - 1;
    if (helpers <= 0) {
        for (int i = 0; i < count; ++i) work(i);
        return;
    }
    pool().run(count, helpers, work);
}

}  // namespace rvx
