/*
 * Prepares what a test needs to receive a source run by a child process: temporary folders, a
 * source name, the process and a polling wait. PrivateFolders owns the folder tree and hands its
 * paths to a child through environment() or to the current process through useInThisProcess(). It
 * must outlive their use, because its destructor deletes the tree.
 */
#include "monitor_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

PrivateFolders::PrivateFolders() {
    char pattern[] = "/tmp/feedviewer-test-XXXXXX";
    // mkdtemp writes the final name into `pattern`, which therefore has to be a writable array.
    if (::mkdtemp(pattern) != nullptr) root_ = pattern;
    ::mkdir(home().c_str(), 0700);
    ::mkdir(runtime().c_str(), 0700);
}

PrivateFolders::~PrivateFolders() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> PrivateFolders::environment() const {
    return {"HOME=" + home(), "XDG_RUNTIME_DIR=" + runtime(), "XDG_CONFIG_HOME=" + home() + "/.config"};
}

void PrivateFolders::useInThisProcess() const {
    ::setenv("HOME", home().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home() + "/.config").c_str(), 1);
}

std::string hostName() {
    char host[256] = {};
    // The last byte is held back and stays zero, so a name cut off at the buffer's end is still
    // terminated.
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::snprintf(host, sizeof host, "localhost");
    return host;
}

std::string localSourceName(const std::string& channel) { return hostName() + " (" + channel + ")"; }

// The process id separates concurrent processes; the same prefix used twice in one process gives
// the same name.
std::string uniqueChannel(const std::string& prefix) { return prefix + "-" + std::to_string(::getpid()); }

std::unique_ptr<rvx::test::ChildProcess> startTestSource(const PrivateFolders& folders, const std::string& channel,
                                                         const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {rvx::test::buildPath("bin/rvxprobe"), "send", channel};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<rvx::test::ChildProcess>(argv, folders.environment());
}

bool waitFor(const std::function<bool()>& condition, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The condition is tested before the deadline, so it gets one check even with a time-out of 0.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
