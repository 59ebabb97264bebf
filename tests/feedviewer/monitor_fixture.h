// Shared pieces of the tests that receive a real source: a private home and runtime folder, an
// `rvxprobe send` source on loopback, and waiting for a condition.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

class PrivateFolders {
public:
    PrivateFolders();  // HOME and XDG_RUNTIME_DIR below a new temporary folder
    ~PrivateFolders();
    PrivateFolders(const PrivateFolders&) = delete;
    PrivateFolders& operator=(const PrivateFolders&) = delete;

    const std::string& root() const { return root_; }
    std::string home() const { return root_ + "/home"; }
    std::string runtime() const { return root_ + "/runtime"; }
    std::vector<std::string> environment() const;
    // Sets HOME and XDG_RUNTIME_DIR of this process, for the SDK used in it.
    void useInThisProcess() const;

private:
    std::string root_;
};

// This host's name, the MACHINE part of the names of its sources.
std::string hostName();

// "MACHINE (CHANNEL)" as the SDK names a source of this host.
std::string localSourceName(const std::string& channel);

// A channel name no other test running at the same time uses.
std::string uniqueChannel(const std::string& prefix);

// `rvxprobe send CHANNEL extra...`, started with the folders' environment.
std::unique_ptr<rvx::test::ChildProcess> startTestSource(const PrivateFolders& folders, const std::string& channel,
                                                         const std::vector<std::string>& extra = {});

// Polls every 10 ms until the condition holds; false after the time-out.
bool waitFor(const std::function<bool()>& condition, int timeout_ms);
