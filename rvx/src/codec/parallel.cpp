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

// The cores this process may run on (taskset and cgroup limits included).
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

struct Job {
    const std::function<void(int)>* work = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable finished;

    // Takes pieces until none are left; true when this call finished the last one.
    void runPieces() {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            (*work)(i);
            if (done.fetch_add(1) + 1 == count) {
                std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
    }
};

class WorkerPool {
public:
    WorkerPool() {
        const int workers = std::clamp(usableCores() - 1, 1, 8);
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { loop(); });
    }

    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

    void run(int count, const std::function<void(int)>& work) {
        auto job = std::make_shared<Job>();
        job->work = &work;
        job->count = count;
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(job);
        }
        wake_.notify_all();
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
                job = jobs_.front();
                if (job->next.load() >= job->count) {
                    jobs_.pop_front();
                    continue;
                }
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

}  // namespace

void parallelFor(int count, const std::function<void(int)>& work) {
    if (count <= 1) {
        for (int i = 0; i < count; ++i) work(i);
        return;
    }
    static WorkerPool pool;
    pool.run(count, work);
}

}  // namespace rvx
