// C entry points of the finder.
#include "RVXlib.h"
#include "api/library_state.h"
#include "discovery/discovery.h"

#include <memory>
#include <string>
#include <vector>

struct RVXlib_find_instance_type {
    std::unique_ptr<rvx::discovery::Browser> browser;
    // The texts behind the last returned array, kept until the next query.
    std::vector<rvx::discovery::SourceRecord> records;
    // The pointers in here lead into the strings of records, so the two must be renewed together.
    std::vector<RVXlib_source_t> sources;
};

extern "C" {

// Null settings mean defaults: local sources shown, the configured receive groups and no extra
// addresses.
RVXlib_find_instance_t RVXlib_find_create_v2(const RVXlib_find_create_t* settings) {
    const auto config = rvx::libraryConfig();
    const bool show_local = settings ? settings->show_local_sources : true;
    auto groups = rvx::splitList(settings ? settings->p_groups : nullptr);
    if (groups.empty()) groups = config.recv_groups;
    auto extra = rvx::splitList(settings ? settings->p_extra_ips : nullptr);
    // Receivers created later copy these into their own lookup addresses.
    rvx::rememberFinderAddresses(extra);
    auto* instance = new RVXlib_find_instance_type;
    instance->browser = std::make_unique<rvx::discovery::Browser>(config, show_local, groups, extra);
    return instance;
}

void RVXlib_find_destroy(RVXlib_find_instance_t instance) { delete instance; }

const RVXlib_source_t* RVXlib_find_get_current_sources(RVXlib_find_instance_t instance, uint32_t* no_sources) {
    if (!instance) {
        if (no_sources) *no_sources = 0;
        return nullptr;
    }
    // This ends the life of the texts behind the previous array. The records are complete before
    // any c_str() is taken, since a growing vector would move its strings and leave the pointers
    // stale.
    instance->records = instance->browser->sources();
    instance->sources.clear();
    for (const auto& record : instance->records) {
        instance->sources.push_back({record.name.c_str(), record.address.c_str()});
    }
    if (no_sources) *no_sources = static_cast<uint32_t>(instance->sources.size());
    return instance->sources.empty() ? nullptr : instance->sources.data();
}

bool RVXlib_find_wait_for_sources(RVXlib_find_instance_t instance, uint32_t timeout_in_ms) {
    // Limited before the cast, because 4294967295 would otherwise become -1. A null finder returns
    // false at once, without waiting.
    return instance && instance->browser->waitForChange(static_cast<int>(std::min<uint32_t>(timeout_in_ms, INT32_MAX)));
}

}  // extern "C"
