// Several hosts for transport tests: network namespaces of their own, each joined by a veth pair
// to one bridge that lives in a further namespace of its own, like machines on one switch. Made
// by the test (as root) and always removed again; nothing of it touches the machine's own
// namespace, so multicast sent here stays here.
#pragma once

#include "child_process.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rvx::test {

class BridgedHosts {
public:
    struct Host {
        std::string name;     // the namespace's name
        std::string address;  // its IPv4 address on the bridge's /24
    };

    explicit BridgedHosts(int count);
    ~BridgedHosts();
    BridgedHosts(const BridgedHosts&) = delete;
    BridgedHosts& operator=(const BridgedHosts&) = delete;

    // False where namespaces cannot be made (not root, no ip, no kernel support); reason() says why.
    bool ready() const { return ready_; }
    const std::string& reason() const { return reason_; }

    const Host& host(std::size_t i) const { return hosts_[i]; }
    std::size_t size() const { return hosts_.size(); }

    // Runs argv inside the host's namespace; env entries "NAME=VALUE" are added. Killed, if
    // still running, when the hosts go.
    ChildProcess& run(const Host& host, std::vector<std::string> argv, std::vector<std::string> env = {});
    // Runs argv inside the host's namespace to its end; its output, or nothing when it failed.
    std::optional<std::string> command(const Host& host, std::vector<std::string> argv);
    // Gives the host another address on the bridge instead of its own.
    bool readdress(std::size_t i, const std::string& address);

private:
    bool ip(std::vector<std::string> argv);

    std::string ip_;
    std::string bridge_namespace_;
    std::vector<Host> hosts_;
    std::vector<std::string> made_;
    bool ready_ = false;
    std::string reason_;
    std::vector<std::unique_ptr<ChildProcess>> processes_;
};

}  // namespace rvx::test
