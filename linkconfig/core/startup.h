// Command line and start-up steps of Linkconfig that come before the window.
#pragma once

#include <string>

namespace linkconfig {

struct LinkconfigOptions {
    bool window = true;
    int port = 9091;
    std::string listenAddress = "127.0.0.1";
};

// Parses --no-window, --port N and --listen ADDRESS. false with a message on standard error for
// anything else; `help` is set for --help.
bool parseLinkconfigOptions(int argc, char** argv, LinkconfigOptions& options, bool& help);
void printLinkconfigUsage();

void printBanner();

}  // namespace linkconfig
