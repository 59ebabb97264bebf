// Finding senders: every mechanism the configuration enables, merged into one list.
#pragma once

#include "config/rvx_config.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rvx::discovery {

struct SourceRecord {
    std::string name;                 // full source name, "MACHINE (CHANNEL)"
    std::string address;              // "ip:port" of the sender's TCP listener, as the finder reaches it
    std::vector<std::string> groups;

    bool operator==(const SourceRecord&) const = default;
};

// Makes one sender findable, through every enabled mechanism, for as long as it lives.
class Announcer {
public:
    Announcer(const Config& config, std::string name, std::vector<std::string> groups,
              std::uint16_t port);
    ~Announcer();
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Watches every enabled mechanism and merges what they find. Thread-safe.
class Browser {
public:
    // groups: the groups whose sources are listed; extra_addresses are probed besides the
    // configuration's own.
    Browser(const Config& config, bool show_local_sources, std::vector<std::string> groups,
            std::vector<std::string> extra_addresses);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // The merged list, one record per name, sorted by name.
    std::vector<SourceRecord> sources() const;

    // Blocks until the list changes or the time-out passes; true when it changed.
    bool waitForChange(int timeout_ms);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The addresses a sender listens on under the configuration's allowed adaptors; {"0.0.0.0"} when
// every adaptor is allowed.
std::vector<std::string> listenAddresses(const Config& config);

}  // namespace rvx::discovery
