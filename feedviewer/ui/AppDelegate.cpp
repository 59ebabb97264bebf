#include "ui/AppDelegate.h"

#include <QApplication>

#include <cstdio>

#include "common/preferences.h"
#include "core/discovery.h"
#include "core/monitor_settings.h"
#include "core/receiver_session.h"
#include "core/rvx_command.h"
#include "ui/ViewController.h"
#include "ui/single_instance.h"

namespace feedviewer {
namespace {
// Ample for a worker to notice the end (a session within one capture time-out) even on a busy
// machine; only a worker that hangs makes the program wait this long.
constexpr int kWorkerEndWait_ms = 15'000;
}  // namespace

AppDelegate::AppDelegate(common::Preferences& preferences, const QString& program_path) : preferences_(preferences) {
    std::printf("Feedviewer path = %s\n", program_path.toUtf8().constData());
    registerSettingDefaults(preferences_);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching(ViewController& controller, const QString& command) {
    controller_ = &controller;
    server_ = new SingleInstanceServer([this](const QString& received) { handleRVXWebCommand(received); }, this);
    server_->listen();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::appWillTerminate);
    if (!command.isEmpty()) handleRVXWebCommand(command);
}

void AppDelegate::handleRVXWebCommand(const QString& command) {
    if (controller_ == nullptr) return;
    controller_->raise();
    controller_->activateWindow();
    if (command.isEmpty()) return;
    std::printf("rvx command = %s\n", command.toUtf8().constData());
    controller_->attemptToOpenRVXStream(QString::fromStdString(percentDecode(command.toStdString())));
}

void AppDelegate::appWillTerminate() {
    if (!saveSettings(preferences_)) std::fprintf(stderr, "feedviewer: the settings could not be saved\n");
    // The workers use the window and the process-wide state: they end before either goes.
    if (!endReceiverSessions(kWorkerEndWait_ms))
        std::fprintf(stderr, "feedviewer: the receiver did not close in time\n");
    if (!stopDiscoveryThread(kWorkerEndWait_ms))
        std::fprintf(stderr, "feedviewer: source discovery did not end in time\n");
}

}  // namespace feedviewer
