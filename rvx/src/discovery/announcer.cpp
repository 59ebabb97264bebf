// Announcer: one sender published through every enabled mechanism.
#include "discovery/discovery.h"

#include "discovery/dnssd_discovery.h"
#include "discovery/host_directory.h"
#include "discovery/local_discovery.h"
#include "discovery/mechanism.h"
#include "discovery/server_client.h"

#include <cstdio>

namespace rvx::discovery {

struct Announcer::Impl {
    std::vector<std::shared_ptr<Publication>> publications;
};

Announcer::Announcer(const Config& config, std::string name, std::vector<std::string> groups,
                     std::uint16_t port)
    : impl_(std::make_unique<Impl>()) {
    if (!validName(name) || port == 0) {
        std::fprintf(stderr, "rvx: cannot announce \"%s\": the name must be 1 to %zu printable bytes\n",
                     name.c_str(), kMaxNameBytes);
        // The object still exists but holds no publications, so nothing is announced; the message
        // above is the only sign the caller gets.
        return;
    }
    // An empty group list falls back to the configured one. The mechanisms below all receive this
    // one entry, so they agree on name, groups, port and listening addresses.
    SenderEntry sender{std::move(name), groups.empty() ? config.send_groups : std::move(groups), port,
                       listenAddresses(config)};
    auto& publications = impl_->publications;
    // The host directory answers from the same-host records, so probing needs them as well.
    if (config.discovery_local || config.discovery_addresses) publications.push_back(publishLocally(sender));
    if (config.discovery_addresses) publications.push_back(joinHostDirectory(sender.hosts));
    if (config.discovery_server_enabled && !config.discovery_server.empty())
        publications.push_back(publishToServers(config.discovery_server, sender));
    if (config.discovery_dnssd) publications.push_back(publishWithDnssd(sender));
}

// Defaulted here because unique_ptr can destroy Impl only where that type is complete. The
// publications are shared pointers, so this releases the announcer's hold on each.
Announcer::~Announcer() = default;

}  // namespace rvx::discovery
