// Two hosts for tests across a network: network namespaces of their own, joined by a veth pair
// with private addresses, made by the test (as root) and always removed again. Traffic between
// them never touches the machine's own namespace.
#pragma once

#include "child_process.h"

#include <memory>
#include <string>
#include <vector>

namespace rvx::test {

// Namespaces made by tests are named with this prefix and the test process's id, so that those
// of a run that died are found and removed.
inline constexpr const char* kTestNamespacePrefix = "rvxtest-";

// The path of the ip program (iproute2), or empty.
std::string ipProgram();
// Why this process cannot make network namespaces with the ip program at `ip`; empty when it can.
std::string whyNoNamespaces(const std::string& ip);
// Runs argv to its end (30 s at most); false with its output, or what failed, in `failure`.
bool runCommand(const std::vector<std::string>& argv, std::string& failure);

class NamespacePair {
public:
    struct Host {
        std::string name;     // the namespace's name
        std::string address;  // its address on the veth link
    };

    NamespacePair();
    ~NamespacePair();
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    // False where namespaces cannot be made (not root, no ip, no kernel support); reason() says
    // why, for a test to skip with.
    bool ready() const { return ready_; }
    const std::string& reason() const { return reason_; }

    const Host& first() const { return first_; }
    const Host& second() const { return second_; }

    // Runs argv inside the host's namespace; env entries "NAME=VALUE" are added. The process is
    // killed, if still running, when the pair goes.
    ChildProcess& run(const Host& host, std::vector<std::string> argv, std::vector<std::string> env = {});

private:
    bool command(std::vector<std::string> argv);
    void removeLeftovers();

    std::string ip_;
    Host first_, second_;
    bool ready_ = false;
    bool created_first_ = false, created_second_ = false;
    std::string reason_;
    std::vector<std::unique_ptr<ChildProcess>> processes_;
};

}  // namespace rvx::test
