// Extra addresses: hosts ("host", meaning its directory port) or "host:port" asked directly for
// their sources, for networks where multicast does not reach.
#pragma once

#include "discovery/mechanism.h"

#include <string>
#include <vector>

namespace rvx::discovery {

std::unique_ptr<Watch> watchAddresses(const std::vector<std::string>& addresses, ListSink sink);

}  // namespace rvx::discovery
