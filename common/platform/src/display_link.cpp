/*
 * Runs a callback at the display's refresh rate on a thread of its own, timed by the monotonic
 * clock instead of real refresh events. start() launches run(), which sleeps on a condition
 * variable until each tick is due; stop() wakes it and joins.
 */
#include "platform/display_link.h"

#include "common/clock.h"

#include <QGuiApplication>
#include <QScreen>

#include <chrono>

namespace platform {
namespace {

constexpr double kDefaultRefresh_hz = 60.0;

}  // namespace

double displayRefreshRate() {
    // QScreen needs a QGuiApplication; a console program gets the default rate.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return kDefaultRefresh_hz;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return kDefaultRefresh_hz;
    const double rate = screen->refreshRate();
    return rate >= 1.0 && rate <= 1000.0 ? rate : kDefaultRefresh_hz;
}

DisplayLink::DisplayLink(double refresh_hz, Callback callback)
    : refresh_hz_(refresh_hz >= 1.0 ? refresh_hz : kDefaultRefresh_hz),
      callback_(std::move(callback)) {}

DisplayLink::~DisplayLink() { stop(); }

void DisplayLink::start() {
    if (thread_.joinable()) return;
    stop_requested_ = false;
    thread_ = std::thread([this] { run(); });
}

void DisplayLink::stop() {
    if (!thread_.joinable()) return;
    {
        // Set under the mutex so that run() cannot miss the wake-up between testing the flag and
        // going to sleep.
        std::lock_guard lock(mutex_);
        stop_requested_ = true;
    }
    stop_changed_.notify_all();
    // Waits for a running callback to finish, so stop() must not be called from the callback: a
    // thread cannot join itself.
    thread_.join();
}

void DisplayLink::run() {
    const double period_100ns = 1e7 / refresh_hz_;
    const std::int64_t origin = common::hostClock100ns();
    std::int64_t tick = 0;
    std::unique_lock lock(mutex_);
    while (!stop_requested_) {
        ++tick;
        // Computed from the origin, so rounding does not add up: at 60 Hz tick 2 is due at 333333,
        // where adding truncated periods would give 333332.
        std::int64_t target = origin + static_cast<std::int64_t>(tick * period_100ns);
        const std::int64_t now = common::hostClock100ns();
        if (now > target) {
            // Fell behind (a slow callback or a suspended machine): resume at the next refresh.
            tick = static_cast<std::int64_t>((now - origin) / period_100ns) + 1;
            target = origin + static_cast<std::int64_t>(tick * period_100ns);
        }
        // One wake-up a tick: the host clock and the steady clock both count monotonic time.
        const auto due = std::chrono::steady_clock::now() +
                         std::chrono::nanoseconds((target - common::hostClock100ns()) * 100);
        if (stop_changed_.wait_until(lock, due, [this] { return stop_requested_; })) break;
        // The callback runs unlocked, so stop() can set its flag meanwhile.
        lock.unlock();
        callback_(target);
        lock.lock();
    }
}

}  // namespace platform
