// A system-type D-Bus of the test's own, for DNS-SD tests: no service directories, so nothing
// can be started through it, and it serves only the processes pointed at it through
// DBUS_SYSTEM_BUS_ADDRESS.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rvx::test {

struct PrivateSystemBus {
    std::filesystem::path socket;
    std::filesystem::path config;

    explicit PrivateSystemBus(const std::filesystem::path& directory)
        : socket(directory / "system_bus_socket"), config(directory / "system_bus.conf") {
        std::filesystem::create_directories(directory);
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path=" << socket.string() << "</listen>"
               "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
    }

    // The daemon's command line; it prints the address (a line with "unix:") once it serves.
    std::vector<std::string> command() const {
        return {"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--print-address",
                "--config-file=" + config.string()};
    }

    std::string environment() const { return "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + socket.string(); }
};

}  // namespace rvx::test
