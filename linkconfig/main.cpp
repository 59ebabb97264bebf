// Linkconfig: loads the RVX network configuration, serves the pages that edit it on port 9091 and
// shows them in its window (or, with --no-window, only serves them).
#include "common/resource_directory.h"
#include "core/access_settings.h"
#include "core/navigation_policy.h"
#include "core/settings_api.h"
#include "core/settings_file.h"
#include "core/startup.h"
#include "core/web_server.h"
#include "platform/display_available.h"
#include "ui/settings_window.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    using namespace linkconfig;
    LinkconfigOptions options;
    bool help = false;
    if (!parseLinkconfigOptions(argc, argv, options, help)) return 2;
    if (help) {
        printLinkconfigUsage();
        return 0;
    }
    // Output goes to terminals and to the logs of tests alike: one line at a time.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    printBanner();
    const std::string webRoot = common::resourceDirectory("webpages");

    static AccessSettingsStore store;
    char home[2000];
    userHomeDirectory(home, sizeof home);
    store.homeDirectory = home;
    char defaults[4096];
    std::snprintf(defaults, sizeof defaults, "%s/defaults.json", webRoot.c_str());
    store.defaultsFile = defaults;
    loadAccessSettings(store);

    if (options.listenAddress != "127.0.0.1")
        std::fprintf(stderr,
                     "linkconfig: listening on %s: anyone who reaches port %d can change this machine's RVX "
                     "configuration\n",
                     options.listenAddress.c_str(), options.port);
    std::printf("Web Interface is on port %d\n", options.port);
    startWebServer(
        webRoot, [](const HttpRequest& request) { return settingsRequestHandler(store, request); }, options.port,
        options.listenAddress);

    const std::string startAddress = startPageAddress(store.sandboxed, options.port);
    if (options.window && !platform::displayAvailable()) {
        std::fprintf(stderr, "linkconfig: no display to open a window on; serving the pages only\n");
        options.window = false;
    }
    if (!options.window) {
        std::printf("Open %s in a browser\n", startAddress.c_str());
        for (;;) ::pause();
    }
    const int status = runSettingsWindow(argc, argv,
                                         {.startAddress = startAddress,
                                          .port = options.port,
                                          .iconPath = webRoot + "/linkconfig.png"});
    // The web server's threads run until the process ends: leaving without static destructors keeps
    // a connection that is still being answered from meeting destroyed state.
    std::fflush(nullptr);
    std::_Exit(status);
}
