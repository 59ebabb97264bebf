// Browser: the merged, group-filtered view of every enabled mechanism.
#include "discovery/discovery.h"

#include "config/text_lists.h"
#include "discovery/adaptors.h"
#include "discovery/address_probe.h"
#include "discovery/dnssd_discovery.h"
#include "discovery/local_discovery.h"
#include "discovery/mechanism.h"
#include "discovery/net_address.h"
#include "discovery/server_client.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <strings.h>

namespace rvx::discovery {
namespace {

// One common group is enough, compared without regard to case, so Public matches public. An empty
// list on either side shares nothing, which hides a record that carries no groups.
bool sharesGroup(const std::vector<std::string>& wanted, const std::vector<std::string>& offered) {
    for (const std::string& a : wanted)
        for (const std::string& b : offered)
            if (strcasecmp(a.c_str(), b.c_str()) == 0) return true;
    return false;
}

}  // namespace

struct Browser::Impl {
    bool show_local_sources = true;
    std::vector<std::string> groups;

    mutable std::mutex mutex;
    std::condition_variable changed;
    // One list per watch, in order of preference: where two mechanisms know a name, the first wins.
    std::vector<std::vector<SourceRecord>> lists;
    std::vector<SourceRecord> merged;
    // Counts changes of merged, not reports, so that a waiter can tell a real change from a
    // spurious wake-up.
    std::uint64_t version = 0;

    // Last member: the watches stop before the lists they report into go away.
    std::vector<std::unique_ptr<Watch>> watches;

    ListSink sinkFor(std::size_t slot) {
        return [this, slot](std::vector<SourceRecord> list) { update(slot, std::move(list)); };
    }

    template <typename MakeWatch>
    void add(MakeWatch make) {
        std::size_t slot;
        {
            // The slot must exist before make() runs, because a watch may report as soon as it is
            // created. The lock covers growing lists while earlier watches are already reporting,
            // and is released before make() so that a report made during construction does not
            // block on it.
            std::lock_guard lock(mutex);
            slot = lists.size();
            lists.emplace_back();
        }
        watches.push_back(make(sinkFor(slot)));
    }

    bool visible(const SourceRecord& record) const {
        if (!sharesGroup(groups, record.groups)) return false;
        if (show_local_sources) return true;
        // When local sources are hidden, a record whose address cannot be parsed is hidden too, as
        // it cannot be shown to belong to another host.
        auto endpoint = parseEndpoint(record.address);
        return endpoint && !isOwnAddress(endpoint->host);
    }

    void update(std::size_t slot, std::vector<SourceRecord> list) {
        std::lock_guard lock(mutex);
        lists[slot] = std::move(list);
        std::map<std::string, SourceRecord> byName;
        // Only a visible record claims its name. If the first list has CAM in an unwanted group
        // and the second has it in a wanted one, the second is listed.
        for (const auto& mechanismList : lists)
            for (const SourceRecord& record : mechanismList)
                if (!byName.contains(record.name) && visible(record)) byName.emplace(record.name, record);
        std::vector<SourceRecord> next;
        next.reserve(byName.size());
        for (auto& [name, record] : byName) next.push_back(std::move(record));
        // A watch may report the same list over and over; such a report ends here without waking
        // anyone. Both lists are sorted by name through the map, so the order in which names
        // arrive makes no difference.
        if (next == merged) return;
        merged = std::move(next);
        ++version;
        changed.notify_all();
    }
};

Browser::Browser(const Config& config, bool show_local_sources, std::vector<std::string> groups,
                 std::vector<std::string> extra_addresses)
    : impl_(std::make_unique<Impl>()) {
    // The visibility settings must be in place before the first watch is added, since its reports
    // read them from then on.
    impl_->show_local_sources = show_local_sources;
    impl_->groups = groups.empty() ? config.recv_groups : std::move(groups);
    // The order of these add() calls is the order of preference for a name known twice: same host,
    // servers, extra addresses, DNS-SD.
    if (config.discovery_local && show_local_sources)
        impl_->add([](ListSink sink) { return watchLocally(std::move(sink)); });
    if (config.discovery_server_enabled && !config.discovery_server.empty())
        impl_->add([&](ListSink sink) { return watchServers(config.discovery_server, std::move(sink)); });
    if (config.discovery_addresses) {
        // Callers may hand over the user's text whole, commas and all.
        std::vector<std::string> addresses = config.extra_addresses;
        for (const std::string& item : extra_addresses)
            for (std::string& address : splitList(item)) addresses.push_back(std::move(address));
        if (!addresses.empty())
            impl_->add([&](ListSink sink) { return watchAddresses(addresses, std::move(sink)); });
    }
    if (config.discovery_dnssd) impl_->add([](ListSink sink) { return watchDnssd(std::move(sink)); });
}

Browser::~Browser() = default;

std::vector<SourceRecord> Browser::sources() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->merged;
}

bool Browser::waitForChange(int timeout_ms) {
    std::unique_lock lock(impl_->mutex);
    // The version at entry is the baseline, so only a change made after this point ends the wait
    // with true.
    const std::uint64_t seen = impl_->version;
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [&] { return impl_->version != seen; });
}

}  // namespace rvx::discovery
