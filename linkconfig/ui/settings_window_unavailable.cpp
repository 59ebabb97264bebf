/*
 * Stands in for the window by printing the start address, then sleeps forever so that the server's
 * threads keep running.
 */
#include "ui/settings_window.h"

#include <unistd.h>

#include <cstdio>

namespace linkconfig {

int runSettingsWindow(int, char**, const SettingsWindowOptions& options) {
    std::fprintf(stderr,
                 "linkconfig: built without Qt WebEngine, so there is no window; open %s in a browser\n",
                 options.startAddress.c_str());
    for (;;) ::pause();
}

}  // namespace linkconfig
