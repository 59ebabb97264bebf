/*
 * Polls a set of host directories, one worker thread per target, and stores each answer in that
 * target's own part of a merged list holding the sink. A part is replaced by each answer and
 * emptied after repeated misses, so an unreachable host leaves the sources of the others alone.
 * Addresses are parsed and limited before the watch is built, because the number of parts is fixed
 * at construction.
 */
#include "discovery/address_probe.h"

#include "discovery/host_directory.h"
#include "discovery/merged_lists.h"
#include "discovery/worker_thread.h"

#include <cstdio>

namespace rvx::discovery {
namespace {

constexpr std::size_t kMaxProbedAddresses = 64;
constexpr auto kProbeInterval = std::chrono::milliseconds(1000);
constexpr int kProbeTimeoutMs = 2000;
// A host that stops answering keeps its sources through one missed probe.
constexpr int kMissesBeforeGone = 2;

class AddressWatch final : public Watch {
public:
    AddressWatch(std::vector<HostPort> targets, ListSink sink)
        : lists_(targets.size(), std::move(sink)) {
        // Each thread's function keeps its own copy of its target, since the targets vector ends
        // with the constructor.
        for (std::size_t i = 0; i < targets.size(); ++i)
            workers_.push_back(std::make_unique<WorkerThread>(
                [this, i, target = targets[i]](WorkerThread& self) { probe(self, i, target); }));
    }

private:
    void probe(WorkerThread& self, std::size_t part, const HostPort& target) {
        int misses = 0;
        do {
            auto answer = queryHostDirectory(target, kProbeTimeoutMs, self.stopFd());
            if (answer) {
                misses = 0;
                lists_.set(part, std::move(*answer));
            } else if (++misses == kMissesBeforeGone) {
                // Testing for equality clears the part once per outage: the first miss keeps the
                // sources, the second empties them, and later misses change nothing until an
                // answer resets the count.
                lists_.set(part, {});
            }
        } while (self.pause(kProbeInterval));
    }

    MergedLists lists_;
    std::vector<std::unique_ptr<WorkerThread>> workers_;  // last: they stop before lists_ goes
};

}  // namespace

std::unique_ptr<Watch> watchAddresses(const std::vector<std::string>& addresses, ListSink sink) {
    std::vector<HostPort> targets;
    for (const std::string& address : addresses) {
        auto target = parseHostPort(address, directoryPort());
        if (!target) {
            std::fprintf(stderr, "rvx: ignoring the extra address \"%s\"\n", address.c_str());
            continue;
        }
        // Checked after parsing, so entries that were ignored do not use up one of the 64 places.
        if (targets.size() == kMaxProbedAddresses) {
            std::fprintf(stderr, "rvx: probing only the first %zu extra addresses\n", kMaxProbedAddresses);
            break;
        }
        targets.push_back(std::move(*target));
    }
    return std::make_unique<AddressWatch>(std::move(targets), std::move(sink));
}

}  // namespace rvx::discovery
