// Leaving the program: opening web addresses and starting the suite's other programs.
#pragma once

#include <QString>

namespace platform {

// Opens the address in the user's default browser; false when the desktop refused.
bool openUrl(const QString& address);

// Starts a program of the suite by its executable name: the one beside the running executable
// first, then the one found on PATH. Returns false when neither could be started.
bool launchProgram(const QString& executable_name);

// The same, looking beside the given directory instead of the running executable's.
bool launchProgram(const QString& executable_name, const QString& sibling_directory);

}  // namespace platform
