/*
 * Builds the main window from the loaded settings, starts its controller and, when Qt is about to
 * quit, asks the sender threads to stop. Until applicationDidFinishLaunching() has run,
 * mainWindow() returns null.
 */
#include "ui/AppDelegate.h"

#include <RVXlib.h>

#include <QApplication>
#include <QIcon>

#include <cstdio>

#include "core/resources.h"
#include "core/sender_engine.h"
#include "platform/main_thread.h"

namespace patternfeed {

AppDelegate::AppDelegate(StartupOptions options) : options_(std::move(options)) {
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    std::printf("RVXlib_version = %s\n", RVXlib_version());
    std::fflush(stdout);
    QApplication::setWindowIcon(QIcon(QString::fromStdString(resourcePath("patternfeed", "png"))));

    // Built even when no window is wanted, because the controller and the controls that carry out
    // the start-up choices live in it.
    window_ = std::make_unique<MainWindow>(loadProgramSettings(), !options_.window);
    ViewController* controller = window_->viewController();
    controller->viewDidLoad();
    // Queued behind the first bars, so that the choices replace them.
    platform::postToMainThread([controller, options = options_] { controller->applyStartupOptions(options); });
    if (options_.window) window_->show();
}

void AppDelegate::applicationWillTerminate() { requestSenderThreadsStop(); }

}  // namespace patternfeed
