/*
 * Sets up one QApplication per process and new settings per test, and waits by pumping Qt's events
 * on the calling thread.
 */
#include "window_fixture.h"

#include <QApplication>
#include <QString>

#include <cstdlib>

#include "core/monitor_settings.h"
#include "ui/banner_view.h"

namespace {
constexpr int kGenerous_ms = 60'000;
}  // namespace

bool spinUntil(const std::function<bool()>& condition) {
    return waitFor(
        [&] {
            // Events queued for this thread run only here, so the condition then sees their
            // effects.
            QApplication::processEvents();
            return condition();
        },
        kGenerous_ms);
}

void OffscreenWindowTest::SetUpTestSuite() {
    // A later suite in the same process reuses the application, as Qt allows only one.
    if (QApplication::instance() != nullptr) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("RVX_AUDIO_BACKEND", "dummy", 1);
    feedviewer::prepareBannerRendering();
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "feedviewer_window_tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: the web engine's clean-up at exit expects it.
    new QApplication(argc, argv);
}

void OffscreenWindowTest::SetUp() {
    folders.useInThisProcess();
    store = std::make_unique<platform::SettingsPreferences>(QString::fromStdString(folders.root() + "/fv.conf"));
    feedviewer::registerSettingDefaults(monitor.settings, *store);
    feedviewer::loadSettings(monitor.settings, store.get());
}
