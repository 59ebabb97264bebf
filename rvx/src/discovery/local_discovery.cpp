/*
 * Ties the record files of the local registry to the Publication and Watch interfaces. A
 * publication simply owns its record file, while a watch rereads the registry on its own thread
 * and hands the sink the whole list each time, changed or not. localSourceRecords does the
 * addressing for both the watch and the host directory.
 */
#include "discovery/local_discovery.h"

#include "discovery/local_registry.h"
#include "discovery/net_address.h"
#include "discovery/worker_thread.h"

#include <algorithm>
#include <chrono>

namespace rvx::discovery {
namespace {

// Short enough that a new sender shows up and an ended one goes within a second.
constexpr auto kPollInterval = std::chrono::milliseconds(200);

class LocalPublication final : public Publication {
public:
    explicit LocalPublication(const SenderEntry& sender) : file_(sender) {}

private:
    LocalRecordFile file_;
};

class LocalWatch final : public Watch {
public:
    explicit LocalWatch(ListSink sink)
        : worker_([sink = std::move(sink)](WorkerThread& self) {
              // The first list goes out before the first pause, even when it is empty.
              do sink(localSourceRecords("127.0.0.1"));
              while (self.pause(kPollInterval));
          }) {}

private:
    WorkerThread worker_;
};

}  // namespace

std::unique_ptr<Publication> publishLocally(const SenderEntry& sender) {
    return std::make_unique<LocalPublication>(sender);
}

std::unique_ptr<Watch> watchLocally(ListSink sink) { return std::make_unique<LocalWatch>(std::move(sink)); }

std::vector<SourceRecord> localSourceRecords(const std::string& local_host) {
    std::vector<SourceRecord> records;
    for (const SenderEntry& sender : liveLocalSenders()) {
        std::string host = sender.hosts.front();
        bool everywhere = std::any_of(sender.hosts.begin(), sender.hosts.end(),
                                      [](const std::string& h) { return isAnyAddress(h); });
        bool onLocalHost =
            std::find(sender.hosts.begin(), sender.hosts.end(), local_host) != sender.hosts.end();
        if (everywhere || onLocalHost) host = local_host;
        records.push_back({sender.name, formatEndpoint(host, sender.port), sender.groups});
    }
    return records;
}

}  // namespace rvx::discovery
