// Same-host discovery through the per-user record directory: no configuration needed.
#pragma once

#include "discovery/mechanism.h"

namespace rvx::discovery {

std::unique_ptr<Publication> publishLocally(const SenderEntry& sender);
std::unique_ptr<Watch> watchLocally(ListSink sink);

// The records of this host's live senders, addressed as a finder on local_host reaches them:
// a sender on every address is given local_host, one on chosen addresses its own address.
std::vector<SourceRecord> localSourceRecords(const std::string& local_host);

}  // namespace rvx::discovery
