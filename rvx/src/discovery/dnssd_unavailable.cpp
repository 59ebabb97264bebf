// DNS-SD in a build without the Avahi client library: nothing is published or found that way,
// and the other mechanisms work as always.
#include "discovery/dnssd_discovery.h"

namespace rvx::discovery {

std::unique_ptr<Publication> publishWithDnssd(const SenderEntry&) { return std::make_unique<Publication>(); }

std::unique_ptr<Watch> watchDnssd(ListSink) { return std::make_unique<Watch>(); }

}  // namespace rvx::discovery
