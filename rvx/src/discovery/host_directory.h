// The per-host directory: one process on each host (whichever binds the port first, taken over
// by another when it ends) answers "list" queries on a well-known TCP port with every sender of
// the host, so that finders where multicast does not reach can ask the host directly.
#pragma once

#include "discovery/mechanism.h"
#include "discovery/net_address.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rvx::discovery {

inline constexpr std::uint16_t kDefaultDirectoryPort = 7960;

// The directory port: RVX_DIRECTORY_PORT when set to a valid port, else kDefaultDirectoryPort.
std::uint16_t directoryPort();

// Keeps this process competing for the directory port on the given listen addresses while any
// sender of it lives; shared by every sender with the same addresses.
std::shared_ptr<Publication> joinHostDirectory(const std::vector<std::string>& listen_hosts);

// Asks the directory at target for its sources; nothing when it cannot be reached or answers
// nonsense.
std::optional<std::vector<SourceRecord>> queryHostDirectory(const HostPort& target, int timeout_ms,
                                                           int stop_fd);

}  // namespace rvx::discovery
