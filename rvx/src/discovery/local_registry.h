// Senders of this host and user, each kept as a small record file in a per-user runtime
// directory. The owner holds an exclusive flock on its file for as long as the sender lives, so a
// file whose lock can be taken belongs to a process that has ended (also by kill -9) and is
// removed by whoever notices.
#pragma once

#include "discovery/record_codec.h"

#include <string>
#include <vector>

namespace rvx::discovery {

// $XDG_RUNTIME_DIR/rvx-sources, or /tmp/rvx-sources-UID; created private to the user. Empty when
// no safe directory can be had.
std::string localRegistryDirectory();

// The record of one sender, present while the object lives.
class LocalRecordFile {
public:
    explicit LocalRecordFile(const SenderEntry& sender);
    ~LocalRecordFile();
    LocalRecordFile(const LocalRecordFile&) = delete;
    LocalRecordFile& operator=(const LocalRecordFile&) = delete;

private:
    int fd_ = -1;
    std::string path_;
};

// The senders whose owners are alive and in this process's network namespace; stale files are
// removed on the way.
std::vector<SenderEntry> liveLocalSenders();

}  // namespace rvx::discovery
