// Every discovery test gets its own HOME and runtime directory, so that parallel tests never see
// each other's senders, and a configuration to start from.
#pragma once

#include "config/rvx_config.h"
#include "discovery/discovery.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace rvx::test {

using discovery::Announcer;
using discovery::Browser;
using discovery::SourceRecord;
using List = std::vector<SourceRecord>;

class DiscoveryTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rvx-discovery-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::create_directories(root_ / "runtime");
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
        setenv("HOME", (root_ / "home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
        unsetenv("RVX_DISCOVERY");
        config_.machine_name = "TESTHOST";
        // Only what a test turns on: no DNS-SD, no server, no probing.
        config_.discovery_dnssd = false;
        config_.discovery_server_enabled = false;
        config_.discovery_addresses = false;
    }

    void TearDown() override { std::filesystem::remove_all(root_); }

    // Waits (generously) until the browser's list satisfies the condition.
    static bool waitUntil(discovery::Browser& browser,
                          const std::function<bool(const std::vector<discovery::SourceRecord>&)>& done,
                          int timeout_ms = 20000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done(browser.sources())) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            browser.waitForChange(100);
        }
        return true;
    }

    static bool listed(const std::vector<discovery::SourceRecord>& list, const std::string& name) {
        for (const auto& record : list)
            if (record.name == name) return true;
        return false;
    }

    std::filesystem::path root_;
    Config config_;
};

}  // namespace rvx::test
