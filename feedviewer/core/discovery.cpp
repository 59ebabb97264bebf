#include "core/discovery.h"

#include <RVXlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/monitor_events.h"
#include "core/selection_state.h"

namespace feedviewer {
namespace {

std::atomic<MonitorEvents*> rebuildTarget{nullptr};

struct DiscoveryControl {
    std::mutex lock;
    std::condition_variable changed;
    bool stopRequested = false;
    bool running = false;
};

// Never destroyed: a thread that was not stopped may still use it while the statics go.
DiscoveryControl& discoveryControl() {
    static auto* control = new DiscoveryControl;
    return *control;
}

// One second between passes, cut short by a stop; true when the thread is to end.
bool pauseUntilNextPass() {
    DiscoveryControl& control = discoveryControl();
    std::unique_lock lock(control.lock);
    return control.changed.wait_for(lock, std::chrono::seconds(1), [&] { return control.stopRequested; });
}

void reportEnd() {
    DiscoveryControl& control = discoveryControl();
    std::lock_guard lock(control.lock);
    control.running = false;
    control.changed.notify_all();
}

SourceList copySources(const RVXlib_source_t* sources, std::uint32_t count) {
    SourceList list;
    list.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        list.push_back({sources[i].p_rvx_name != nullptr ? sources[i].p_rvx_name : "",
                        sources[i].p_url_address != nullptr ? sources[i].p_url_address : ""});
    }
    return list;
}

void discoveryThread(std::string extra_addresses) {
    if (!RVXlib_initialize())
        std::printf("Cannot run RVX. RVXlib_is_supported_CPU returns %d\n", RVXlib_is_supported_CPU() ? 1 : 0);
    std::fprintf(stderr, "RVXlib_version = %s\n", RVXlib_version());

    const RVXlib_find_create_t settings{true, nullptr, extra_addresses.empty() ? nullptr : extra_addresses.c_str()};
    RVXlib_find_instance_t finder = RVXlib_find_create_v2(&settings);
    if (finder == nullptr) {
        reportEnd();
        return;
    }

    SelectionState& state = selectionState();
    long long lastCount = -1;
    for (bool stopping = false; !stopping;) {
        state.listBusy = 1;
        waitWhileMenuOpen(state);
        std::uint32_t count = 0;
        const RVXlib_source_t* sources = RVXlib_find_get_current_sources(finder, &count);
        SourceList list = copySources(sources, sources != nullptr ? count : 0);
        const std::int64_t hash = sourceListHash(list);
        const auto size = static_cast<long long>(list.size());
        state.replaceList(std::move(list));
        state.listFetched = 1;
        if (hash != state.lastListHash || size != lastCount) {
            waitWhileMenuOpen(state);
            if (MonitorEvents* events = rebuildTarget.load()) events->updateSources();
            lastCount = size;
            state.lastListHash = hash;
        }
        state.listBusy = 0;
        stopping = pauseUntilNextPass();
    }
    RVXlib_find_destroy(finder);
    reportEnd();
}

}  // namespace

void startDiscoveryThread(MonitorEvents& events, const std::string& extra_addresses) {
    rebuildTarget = &events;
    {
        DiscoveryControl& control = discoveryControl();
        std::lock_guard lock(control.lock);
        control.stopRequested = false;
        control.running = true;
    }
    std::thread(discoveryThread, extra_addresses).detach();
}

void detachDiscoveryEvents() { rebuildTarget = nullptr; }

bool stopDiscoveryThread(int timeout_ms) {
    detachDiscoveryEvents();
    DiscoveryControl& control = discoveryControl();
    std::unique_lock lock(control.lock);
    control.stopRequested = true;
    control.changed.notify_all();
    return control.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !control.running; });
}

}  // namespace feedviewer
