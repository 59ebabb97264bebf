/*
 * Enumerates the addresses of the interfaces that are up and uses them to decide whether an
 * address is this host's and where a sender may listen. Nothing is cached: each enumeration asks
 * the system afresh, so an adaptor that came or went is noticed on the next call.
 */
#include "discovery/adaptors.h"

#include "discovery/discovery.h"
#include "discovery/net_address.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>

namespace rvx::discovery {

std::vector<AdaptorAddress> adaptorAddresses() {
    std::vector<AdaptorAddress> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return result;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // The system also lists interfaces that have no address; their ifa_addr is null and must
        // be tested before numericHost gets it.
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP)) continue;
        std::string host = numericHost(entry->ifa_addr);
        if (host.empty()) continue;
        result.push_back({entry->ifa_name, if_nametoindex(entry->ifa_name), host});
    }
    freeifaddrs(list);
    return result;
}

bool isOwnAddress(const std::string& host) {
    if (host.starts_with("127.") || host == "::1") return true;
    auto addresses = adaptorAddresses();
    return std::any_of(addresses.begin(), addresses.end(),
                       [&](const AdaptorAddress& a) { return a.address == host; });
}

std::vector<std::string> listenAddresses(const Config& config) {
    if (config.allowed_adaptors.empty()) return {"0.0.0.0"};
    std::vector<std::string> result;
    const auto addresses = adaptorAddresses();
    for (const std::string& allowed : config.allowed_adaptors) {
        for (const AdaptorAddress& candidate : addresses) {
            // An adaptor named by its name contributes its IPv4 addresses; one named by an
            // address contributes just that address.
            bool byName = candidate.adaptor == allowed && candidate.address.find(':') == std::string::npos;
            bool byAddress = candidate.address == allowed;
            if ((byName || byAddress) &&
                std::find(result.begin(), result.end(), candidate.address) == result.end())
                result.push_back(candidate.address);
        }
    }
    if (result.empty()) {
        // Listening everywhere would ignore the restriction; this host can still reach itself.
        std::fprintf(stderr, "rvx: none of the allowed adaptors is up, listening on 127.0.0.1 only\n");
        result.push_back("127.0.0.1");
    }
    return result;
}

}  // namespace rvx::discovery
