// The discovery server's client side: senders register with it, finders subscribe to its list.
// Both keep reconnecting while the server is away.
#pragma once

#include "discovery/mechanism.h"

#include <cstdint>
#include <string>

namespace rvx::discovery {

inline constexpr std::uint16_t kDefaultServerPort = 7961;

// servers: the configuration's text, "host" or "host:port", several separated by commas.
std::unique_ptr<Publication> publishToServers(const std::string& servers, const SenderEntry& sender);
std::unique_ptr<Watch> watchServers(const std::string& servers, ListSink sink);

}  // namespace rvx::discovery
