/*
 * Builds a small test network: one namespace holds a bridge, and each host is a further namespace
 * joined to it by a veth pair. The constructor stops at the first failing command and keeps the
 * reason. Programs then run inside a host through "ip netns exec", either in the background or to
 * completion, and the destructor ends the background ones before deleting the namespaces.
 */
#include "bridged_hosts.h"

#include "network_namespaces.h"

#include <unistd.h>

#include <atomic>

namespace rvx::test {

// The reason is computed from ip_, so ip_ must be declared before reason_ in the class.
BridgedHosts::BridgedHosts(int count) : ip_(ipProgram()), reason_(whyNoNamespaces(ip_)) {
    if (!reason_.empty()) return;
    static std::atomic<int> counter{0};
    // The process id separates concurrent test programs and the counter separates objects within
    // one, as in "-bridge0-switch" and "-bridge0-0" for the first.
    const std::string tag = kTestNamespacePrefix + std::to_string(getpid()) + "-bridge" + std::to_string(counter++);
    bridge_namespace_ = tag + "-switch";
    ready_ = ip({"netns", "add", bridge_namespace_});
    // Recorded as soon as it exists, so the destructor also removes a half-built setup.
    if (ready_) made_.push_back(bridge_namespace_);
    ready_ = ready_ && ip({"-n", bridge_namespace_, "link", "add", "br0", "type", "bridge"}) &&
             ip({"-n", bridge_namespace_, "link", "set", "br0", "up"});
    for (int i = 0; ready_ && i < count; ++i) {
        Host host{tag + "-" + std::to_string(i), "10.209.0." + std::to_string(i + 1)};
        const std::string port = "port" + std::to_string(i);
        ready_ = ip({"netns", "add", host.name});
        if (ready_) made_.push_back(host.name);
        ready_ = ready_ &&
                 ip({"link", "add", port, "netns", bridge_namespace_, "type", "veth", "peer", "name", "eth0", "netns",
                     host.name}) &&
                 ip({"-n", bridge_namespace_, "link", "set", port, "master", "br0"}) &&
                 ip({"-n", bridge_namespace_, "link", "set", port, "up"}) &&
                 ip({"-n", host.name, "addr", "add", host.address + "/24", "dev", "eth0"}) &&
                 ip({"-n", host.name, "link", "set", "eth0", "up"}) &&
                 ip({"-n", host.name, "link", "set", "lo", "up"});
        hosts_.push_back(std::move(host));
    }
    if (!ready_) reason_ = "cannot set up the bridged namespaces: " + reason_;
}

BridgedHosts::~BridgedHosts() {
    processes_.clear();  // kills and reaps them
    for (const auto& name : made_) ip({"netns", "del", name});
}

// The object owns the process. The returned reference survives later calls, because the vector may
// move its pointers but not the processes they point to.
ChildProcess& BridgedHosts::run(const Host& host, std::vector<std::string> argv, std::vector<std::string> env) {
    std::vector<std::string> full{ip_, "netns", "exec", host.name};
    full.insert(full.end(), argv.begin(), argv.end());
    processes_.push_back(std::make_unique<ChildProcess>(full, env));
    return *processes_.back();
}

// Waits up to 30 seconds and gives the output if the status is 0, otherwise no value.
std::optional<std::string> BridgedHosts::command(const Host& host, std::vector<std::string> argv) {
    std::vector<std::string> full{ip_, "netns", "exec", host.name};
    full.insert(full.end(), argv.begin(), argv.end());
    ChildProcess process(full);
    if (process.wait(30000) != 0) return std::nullopt;
    return process.output();
}

// The index must be that of an existing host.
bool BridgedHosts::readdress(std::size_t i, const std::string& address) {
    Host& host = hosts_[i];
    if (!ip({"-n", host.name, "addr", "del", host.address + "/24", "dev", "eth0"}) ||
        !ip({"-n", host.name, "addr", "add", address + "/24", "dev", "eth0"}))
        return false;
    host.address = address;
    return true;
}

bool BridgedHosts::ip(std::vector<std::string> argv) {
    argv.insert(argv.begin(), ip_);
    return runCommand(argv, reason_);
}

}  // namespace rvx::test
