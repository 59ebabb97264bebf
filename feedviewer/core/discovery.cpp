#include "core/discovery.h"

#include "core/monitor_events.h"
#include "core/selection_state.h"

#include "RVXlib.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

std::atomic<MonitorEvents*> rebuildTarget{nullptr};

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
    if (finder == nullptr) return;

    SelectionState& state = selectionState();
    long long lastCount = -1;
    for (;;) {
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
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

}  // namespace

void startDiscoveryThread(MonitorEvents& events, const std::string& extra_addresses) {
    rebuildTarget = &events;
    std::thread(discoveryThread, extra_addresses).detach();
}

void detachDiscoveryEvents() { rebuildTarget = nullptr; }
