// The discovery thread: keeps the source list current and asks for a menu rebuild when it changes.
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/Monitor.h"
#include "core/monitor_events.h"

namespace feedviewer {
namespace {

// A null name or address is stored as empty text, so the list still gets one entry for each of the
// count sources.
SourceList copySources(const RVXlib_source_t* sources, std::uint32_t count) {
    SourceList list;
    list.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        list.push_back({sources[i].p_rvx_name != nullptr ? sources[i].p_rvx_name : "",
                        sources[i].p_url_address != nullptr ? sources[i].p_url_address : ""});
    }
    return list;
}

}  // namespace

// One second between passes, cut short by a stop; true when the thread is to end.
bool Monitor::pauseUntilNextPass() {
    std::unique_lock lock(discoveryLock_);
    // The predicate is tested before the first sleep as well, so a stop requested earlier returns
    // true at once, and a spurious wake-up goes back to waiting.
    return discoveryWake_.wait_for(lock, std::chrono::seconds(1), [this] { return discoveryStopRequested_; });
}

void Monitor::discoveryThread(std::string extra_addresses) {
    if (!RVXlib_initialize())
        std::printf("Cannot run RVX. RVXlib_is_supported_CPU returns %d\n", RVXlib_is_supported_CPU() ? 1 : 0);
    std::fprintf(stderr, "RVXlib_version = %s\n", RVXlib_version());

    // The finder gets a pointer into extra_addresses, which the thread owns as its own copy and
    // which outlives the finder.
    const RVXlib_find_create_t creation{true, nullptr, extra_addresses.empty() ? nullptr : extra_addresses.c_str()};
    RVXlib_find_instance_t finder = RVXlib_find_create_v2(&creation);
    if (finder == nullptr) return;

    const auto stopping = [this] {
        std::lock_guard lock(discoveryLock_);
        return discoveryStopRequested_;
    };
    // The list the user browses holds still while a menu is open; a stop does not wait for it.
    const auto waitWhileMenuOpenUnlessStopping = [&] {
        while ((selection.menuOpen != 0 || selection.setupHold != 0) && !stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // No list has -1 entries, so the first pass of each thread counts as a change even when
    // lastListHash still matches from an earlier run.
    long long lastCount = -1;
    for (bool stop = false; !stop;) {
        selection.listBusy = 1;
        waitWhileMenuOpenUnlessStopping();
        std::uint32_t count = 0;
        const RVXlib_source_t* sources = RVXlib_find_get_current_sources(finder, &count);
        SourceList list = copySources(sources, sources != nullptr ? count : 0);
        const std::int64_t hash = sourceListHash(list);
        const auto size = static_cast<long long>(list.size());
        selection.replaceList(std::move(list));
        selection.listFetched = 1;
        if (hash != selection.lastListHash || size != lastCount) {
            // A menu may have opened since the list was replaced, so the rebuild is held back
            // again. The wait also ends on a stop, hence the second stopping() test before
            // posting.
            waitWhileMenuOpenUnlessStopping();
            if (MonitorEvents* events = events_; events != nullptr && !stopping()) events->updateSources();
            lastCount = size;
            selection.lastListHash = hash;
        }
        selection.listBusy = 0;
        stop = pauseUntilNextPass();
    }
    RVXlib_find_destroy(finder);
}

void Monitor::startDiscovery() {
    // The old thread must be joined first: assigning to a joinable std::thread terminates the
    // program, and clearing the flag early could hide the stop from it.
    stopDiscovery();
    {
        std::lock_guard lock(discoveryLock_);
        discoveryStopRequested_ = false;
    }
    discoveryThread_ = std::thread(&Monitor::discoveryThread, this, settings.theRVXAccessList);
}

void Monitor::stopDiscovery() {
    {
        // Setting the flag under the lock keeps the notification from falling between the thread's
        // test of the flag and its sleep.
        std::lock_guard lock(discoveryLock_);
        discoveryStopRequested_ = true;
    }
    discoveryWake_.notify_all();
    if (discoveryThread_.joinable()) discoveryThread_.join();
    selection.listBusy = 0;
}

}  // namespace feedviewer
