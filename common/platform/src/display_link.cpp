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
    stop_requested_ = true;
    thread_.join();
}

void DisplayLink::run() {
    const double period_100ns = 1e7 / refresh_hz_;
    const std::int64_t origin = common::hostClock100ns();
    std::int64_t tick = 0;
    while (!stop_requested_) {
        ++tick;
        std::int64_t target = origin + static_cast<std::int64_t>(tick * period_100ns);
        const std::int64_t now = common::hostClock100ns();
        if (now > target) {
            // Fell behind (a slow callback or a suspended machine): resume at the next refresh.
            tick = static_cast<std::int64_t>((now - origin) / period_100ns) + 1;
            target = origin + static_cast<std::int64_t>(tick * period_100ns);
        }
        while (!stop_requested_) {
            const std::int64_t remaining = target - common::hostClock100ns();
            if (remaining <= 0) break;
            // Short sleeps keep stop() prompt.
            std::this_thread::sleep_for(std::chrono::microseconds(std::min<std::int64_t>(remaining / 10, 2000)));
        }
        if (stop_requested_) break;
        callback_(target);
    }
}

}  // namespace platform
