// Several lists of one mechanism (one per server or per probed address) reported as one.
#pragma once

#include "discovery/mechanism.h"

#include <mutex>

namespace rvx::discovery {

class MergedLists {
public:
    MergedLists(std::size_t parts, ListSink sink) : lists_(parts), sink_(std::move(sink)) {}

    void set(std::size_t part, std::vector<SourceRecord> list) {
        std::lock_guard lock(mutex_);
        lists_[part] = std::move(list);
        std::vector<SourceRecord> all;
        for (const auto& each : lists_) all.insert(all.end(), each.begin(), each.end());
        sink_(std::move(all));
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<SourceRecord>> lists_;
    ListSink sink_;
};

}  // namespace rvx::discovery
