// The memory a process holds: VmRSS from /proc/PID/status.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace rvx::test {

// Resident memory in KiB; -1 when the process cannot be read.
inline long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

}  // namespace rvx::test
