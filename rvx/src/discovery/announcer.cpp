// Announcer: one sender published through every enabled mechanism.
#include "discovery/discovery.h"

#include "discovery/local_discovery.h"
#include "discovery/mechanism.h"

#include <cstdio>

namespace rvx::discovery {

struct Announcer::Impl {
    std::vector<std::unique_ptr<Publication>> publications;
};

Announcer::Announcer(const Config& config, std::string name, std::vector<std::string> groups,
                     std::uint16_t port)
    : impl_(std::make_unique<Impl>()) {
    if (!validName(name) || port == 0) {
        std::fprintf(stderr, "rvx: cannot announce \"%s\": the name must be 1 to %zu printable bytes\n",
                     name.c_str(), kMaxNameBytes);
        return;
    }
    SenderEntry sender{std::move(name), groups.empty() ? config.send_groups : std::move(groups), port,
                       listenAddresses(config)};
    if (config.discovery_local || config.discovery_addresses)
        impl_->publications.push_back(publishLocally(sender));
}

Announcer::~Announcer() = default;

}  // namespace rvx::discovery
