// Screenfeed: sends a screen, an area of it or one application's window, with the pointer and the
// sound of an input, as the RVX source "MACHINE (Screenfeed)"; from its window, or without one
// (--no-window) with the choices taken from the command line.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/screen_scale.h"
#include "capture/x11/x11_capture_backend.h"
#include "common/program_identity.h"
#include "common/resource_directory.h"
#include "core/screenfeed_engine.h"
#include "platform/display_available.h"
#include "platform/display_link.h"
#include "platform/display_sleep.h"
#include "platform/main_thread.h"
#include "platform/settings_preferences.h"
#include "platform/termination_signals.h"
#include "ui/AppDelegate.h"
#include "ui/HeadlessSender.h"
#include "ui/ViewController.h"
#include "ui/startup_options.h"

namespace {

screenfeed::PointerOverlay loadPointerPicture() {
    const std::string folder = common::resourceDirectory("screenfeed") + "/";
    const std::string path = folder + screenfeed::PointerOverlay::kResourceName;
    auto overlay = screenfeed::PointerOverlay::fromPngFile(path);
    if (!overlay) {
        std::fprintf(stderr, "screenfeed: cannot read the pointer picture %s; the pointer is not drawn\n", path.c_str());
        return {};
    }
    const std::string big_path = folder + screenfeed::PointerOverlay::kBigResourceName;
    const auto big = screenfeed::PointerOverlay::fromPngFile(big_path);
    if (!big || !overlay->setBigPicture(*big)) {
        std::fprintf(stderr, "screenfeed: cannot use the big pointer picture %s; the big pointer is drawn coarser\n",
                     big_path.c_str());
    }
    return std::move(*overlay);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace screenfeed;
    const ParsedOptions parsed = parseStartupOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s\n", parsed.error.c_str());
        return 2;
    }
    StartupOptions options = parsed.options;
    if (options.help) {
        std::fputs(startupUsage().c_str(), stdout);
        return 0;
    }
    // Readings and messages reach terminals and logs one line at a time.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    if (options.window && !platform::displayAvailable()) {
        std::fprintf(stderr, "screenfeed: no display to open a window on; running as with --no-window\n");
        options.window = false;
    }
    // Headless, Qt draws nothing; capture still reads the X server named by DISPLAY.
    if (!options.window) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    QApplication::setApplicationName(QStringLiteral("Screenfeed"));
    QApplication::setOrganizationName(QStringLiteral("rvx-tools"));
    QApplication::setDesktopFileName(QStringLiteral("screenfeed"));
    const auto& identity = common::programIdentity(common::Program::Screenfeed);
    platform::inhibitDisplaySleep(identity.name, identity.display_sleep_reason);

    std::string error;
    auto backend = createX11CaptureBackend("", qtScreenScale, error);
    if (!backend) {
        std::fprintf(stderr, "screenfeed: cannot capture: %s\n", error.c_str());
        return 1;
    }
    EngineServices services;
    services.post_to_main = platform::postToMainThread;
    services.post_to_main_later = [](int delay_ms, std::function<void()> work) {
        platform::postToMainThread([delay_ms, work = std::move(work)] { QTimer::singleShot(delay_ms, work); });
    };
    services.refresh_hz = platform::displayRefreshRate();
    ScreenfeedEngine engine(std::move(backend), loadPointerPicture(), std::move(services));

    if (!options.window) {
        HeadlessSender sender(engine, options);
        sender.start();
        platform::quitOnTerminationSignals(&application, "screenfeed");
        return QApplication::exec();
    }

    platform::SettingsPreferences preferences(QStringLiteral("rvx-tools"), QStringLiteral("Screenfeed"));
    AppDelegate delegate(engine.settings(), preferences);
    ViewController controller(engine, preferences);
    controller.awakeFromNib();
    controller.viewDidLoad();
    // As closing the window: the settings are saved on the way out.
    platform::quitOnTerminationSignals(&delegate, "screenfeed", [] {
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    return QApplication::exec();
}
