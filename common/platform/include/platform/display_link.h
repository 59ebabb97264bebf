// A thread that ticks at the display's refresh rate: the pacing source of presentation and capture.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// The primary screen's refresh rate in Hz; 60 when there is no screen or it is unknown.
double displayRefreshRate();

class DisplayLink {
public:
    // The callback runs on the link's own thread, once per refresh, with the tick's target time
    // on the monotonic host clock (100 ns units). Ticks follow an absolute schedule: a late tick
    // does not shift the later ones, and ticks missed entirely are skipped, not bunched.
    using Callback = std::function<void(std::int64_t tick_time_100ns)>;

    DisplayLink(double refresh_hz, Callback callback);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    void start();
    void stop();  // waits for a running callback to return
    bool isRunning() const { return thread_.joinable(); }
    double refreshRate() const { return refresh_hz_; }

private:
    void run();

    double refresh_hz_;
    Callback callback_;
    // Between ticks the thread sleeps on this until the next one is due or stop() is called.
    std::mutex mutex_;
    std::condition_variable stop_changed_;
    bool stop_requested_ = false;
    std::thread thread_;
};

}  // namespace platform
