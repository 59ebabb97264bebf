// DNS-SD (service type _rvx._tcp) through the Avahi client library. Where no Avahi daemon or no
// system bus is reachable both sides stay silent and do nothing; a daemon that appears later
// is used from then on.
#pragma once

#include "discovery/mechanism.h"

namespace rvx::discovery {

inline constexpr const char* kDnssdServiceType = "_rvx._tcp";

std::unique_ptr<Publication> publishWithDnssd(const SenderEntry& sender);
std::unique_ptr<Watch> watchDnssd(ListSink sink);

}  // namespace rvx::discovery
