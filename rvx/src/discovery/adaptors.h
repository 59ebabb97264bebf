// The host's network adaptors as discovery needs them.
#pragma once

#include <string>
#include <vector>

namespace rvx::discovery {

struct AdaptorAddress {
    std::string adaptor;  // interface name, e.g. "eth0"
    unsigned index = 0;   // interface index
    std::string address;  // numeric address
};

// Every IPv4 and IPv6 address of every adaptor that is up.
std::vector<AdaptorAddress> adaptorAddresses();

// True when the numeric address belongs to this host (loopback included).
bool isOwnAddress(const std::string& host);

}  // namespace rvx::discovery
