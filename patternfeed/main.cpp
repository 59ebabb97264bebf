// Patternfeed: the RVX test-signal source. Sends test pictures, a test sound and sample metadata
// from its window, or without one (--no-window), the first choices taken from the command line.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine_settings.h"
#include "core/sender_engine.h"
#include "core/source_name.h"
#include "platform/display_available.h"
#include "platform/display_sleep.h"
#include "platform/termination_signals.h"
#include "ui/AppDelegate.h"
#include "ui/program_settings.h"
#include "ui/startup_options.h"

int main(int argc, char** argv) {
    using namespace patternfeed;
    const auto parsed = parseStartupOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s\n", parsed.error.c_str());
        return 2;
    }
    StartupOptions options = parsed.options;
    if (options.help) {
        std::fputs(startupUsage().c_str(), stdout);
        std::fputs(("\n" + programSettingsHelp()).toUtf8().constData(), stdout);
        return 0;
    }
    // Readings and messages reach terminals and logs one line at a time.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const std::string suffix = sourceNameSuffixFromPath(argc > 0 ? argv[0] : "");
    if (!suffix.empty()) std::printf("%s\n", suffix.c_str());
    engineSettings().source_name_suffix = suffix;

    if (options.window && !platform::displayAvailable()) {
        std::fprintf(stderr, "patternfeed: no display to open a window on; running as with --no-window\n");
        options.window = false;
    }
    if (!options.window) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    static int qt_argc = 1;
    QApplication application(qt_argc, argv);
    QApplication::setApplicationName(QStringLiteral("Patternfeed"));
    QApplication::setOrganizationName(QStringLiteral("rvx-tools"));
    QApplication::setDesktopFileName(QStringLiteral("patternfeed"));
    platform::inhibitDisplaySleep("Patternfeed", "Patternfeed Active");
    platform::quitOnTerminationSignals(&application, "patternfeed");

    AppDelegate delegate(options);
    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    // The video thread takes the sender down; wait for it, so that receivers see a clean end.
    stopSenderThreads();
    return status;
}
