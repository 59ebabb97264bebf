/*
 * Gives a test two network namespaces joined by a veth link and runs child processes inside them.
 * The constructor checks that this is possible, clears what dead runs left behind, creates both
 * namespaces and then links them; when a step fails, the text in reason_ says why. Names carry the
 * process id, which is how a later run recognises abandoned ones. The destructor ends the
 * processes before it deletes the namespaces.
 */
#include "network_namespaces.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>

namespace rvx::test {
namespace {

constexpr const char* kPrefix = kTestNamespacePrefix;
constexpr int kCommandTimeoutMs = 30000;

// Signal 0 delivers nothing and just tests for the process; EPERM means that it exists but belongs
// to someone else.
bool processAlive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::string ipProgram() {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

// A time-out yields no status, which does not equal 0 and so counts as failure. failure is left
// untouched on success.
bool runCommand(const std::vector<std::string>& argv, std::string& failure) {
    ChildProcess process(argv);
    if (process.wait(kCommandTimeoutMs) == 0) return true;
    failure = process.output().empty() ? argv[0] + " failed" : process.output();
    while (!failure.empty() && failure.back() == '\n') failure.pop_back();
    return false;
}

std::string whyNoNamespaces(const std::string& ip) {
    if (geteuid() != 0) return "network namespaces need root";
    if (ip.empty()) return "the ip program (iproute2) is not installed";
    return {};
}

// reason_ is computed from ip_, so ip_ must be declared before it in the class.
NamespacePair::NamespacePair() : ip_(ipProgram()), reason_(whyNoNamespaces(ip_)) {
    if (!reason_.empty()) return;
    removeLeftovers();
    // Tells apart several pairs made by the same process.
    static std::atomic<int> counter{0};
    const int number = counter++;
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(number);
    first_ = {kPrefix + tag + "-a", "10.203.0.1"};
    second_ = {kPrefix + tag + "-b", "10.203.0.2"};
    // Interface names are at most 15 characters and created directly inside the namespaces.
    char suffix[16];
    // Process 4660 with number 0 gives "12340" and the links rva12340 and rvb12340. The ends
    // differ in their third letter, so cutting to 15 characters cannot make them equal.
    std::snprintf(suffix, sizeof suffix, "%x%x", static_cast<unsigned>(getpid()), static_cast<unsigned>(number));
    const std::string linkA = std::string("rva") + suffix, linkB = std::string("rvb") + suffix;

    created_first_ = command({ip_, "netns", "add", first_.name});
    // The second is not tried when the first fails, and the two flags tell the destructor what
    // there is to delete.
    created_second_ = created_first_ && command({ip_, "netns", "add", second_.name});
    if (!created_second_) {
        reason_ = "cannot create network namespaces here: " + reason_;
        return;
    }
    ready_ = command({ip_, "link", "add", linkA.substr(0, 15), "netns", first_.name, "type", "veth", "peer",
                      "name", linkB.substr(0, 15), "netns", second_.name});
    for (const auto& [host, link] : {std::pair{&first_, linkA.substr(0, 15)}, std::pair{&second_, linkB.substr(0, 15)}}) {
        // After the first failure the remaining commands are skipped, so reason_ keeps the text of
        // the step that failed.
        ready_ = ready_ &&
                 command({ip_, "-n", host->name, "addr", "add", host->address + "/24", "dev", link}) &&
                 command({ip_, "-n", host->name, "link", "set", link, "up"}) &&
                 command({ip_, "-n", host->name, "link", "set", "lo", "up"});
    }
    if (!ready_) reason_ = "cannot set up the veth link between the namespaces: " + reason_;
}

NamespacePair::~NamespacePair() {
    processes_.clear();  // kills and reaps them
    if (created_first_) command({ip_, "netns", "del", first_.name});
    if (created_second_) command({ip_, "netns", "del", second_.name});
}

// The reference stays valid when more processes are added, because the vector holds pointers; it
// ends with the pair.
ChildProcess& NamespacePair::run(const Host& host, std::vector<std::string> argv, std::vector<std::string> env) {
    std::vector<std::string> full{ip_, "netns", "exec", host.name};
    full.insert(full.end(), argv.begin(), argv.end());
    processes_.push_back(std::make_unique<ChildProcess>(full, env));
    return *processes_.back();
}

bool NamespacePair::command(std::vector<std::string> argv) { return runCommand(argv, reason_); }

// Namespaces of test runs that died before cleaning up (their process is gone).
void NamespacePair::removeLeftovers() {
    std::error_code error;
    // With an error code, a missing directory means an empty loop and not an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with(kPrefix)) continue;
        // atol stops at the dash, so "1234-0-a" after the prefix gives 1234; a name without a
        // number gives 0 and is skipped.
        pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + std::strlen(kPrefix)));
        if (owner <= 0 || processAlive(owner)) continue;
        ChildProcess pids({ip_, "netns", "pids", name});
        pids.wait(kCommandTimeoutMs);
        // One process id per line. Ids of 0 or below are left out, since kill() would take them as
        // process groups.
        for (std::size_t start = 0, end; (end = pids.output().find('\n', start)) != std::string::npos; start = end + 1)
            if (pid_t stray = static_cast<pid_t>(std::atol(pids.output().c_str() + start)); stray > 0)
                kill(stray, SIGKILL);
        command({ip_, "netns", "del", name});
    }
}

}  // namespace rvx::test
