// A D-Bus session bus of the test's own (dbus-daemon), so that desktop-service calls can be
// watched without touching the user's session.
#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport {

class PrivateSessionBus {
public:
    PrivateSessionBus();   // throws when dbus-daemon cannot be started
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace testsupport
