// Linkconfig's window: the pages of its own server in a web view. Built with Qt WebEngine when it
// is found; without it the program serves the pages and says where to open them.
#pragma once

#include <string>

namespace linkconfig {

struct SettingsWindowOptions {
    std::string startAddress;  // the page shown first
    int port = 9091;           // navigation to this port stays in the window
    std::string iconPath;
};

// Runs the application until its window is closed; returns the exit code.
int runSettingsWindow(int argc, char** argv, const SettingsWindowOptions& options);

}  // namespace linkconfig
