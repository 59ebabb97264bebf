/*
 * Connects the application's start, activity and end to the monitor and the window. The
 * constructor registers the settings' defaults, and applicationDidFinishLaunching then supplies
 * the window, without which no command is acted on. From there, activity changes go to the
 * monitor's KVM part, and commands from the command line or the single-instance server meet in
 * handleRVXWebCommand. Qt's aboutToQuit signal leads to appWillTerminate, which saves and then
 * stops the work.
 */
#include "ui/AppDelegate.h"

#include <QApplication>

#include <cstdio>

#include "common/preferences.h"
#include "core/Monitor.h"
#include "core/rvx_command.h"
#include "platform/main_thread.h"
#include "ui/ViewController.h"
#include "ui/single_instance.h"

namespace feedviewer {

AppDelegate::AppDelegate(Monitor& monitor, common::Preferences& preferences, const QString& program_path)
    : monitor_(monitor), preferences_(preferences) {
    std::printf("Feedviewer path = %s\n", program_path.toUtf8().constData());
    registerSettingDefaults(monitor_.settings, preferences_);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching(ViewController& controller, const QString& command,
                                                const QString& hidReplayPath) {
    // This comes first: handleRVXWebCommand drops whatever arrives while the pointer is null.
    controller_ = &controller;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Every state other than active counts as going out, so inactive, hidden and suspended are
        // treated alike.
        if (state == Qt::ApplicationActive)
            appComingIn();
        else
            appGoingOut();
    });
    monitor_.startDeviceInput([](std::function<void()> work) { platform::postToMainThread(std::move(work)); },
                              hidReplayPath.toStdString());
    server_ = new SingleInstanceServer([this](const QString& received) { handleRVXWebCommand(received); }, this);
    server_->listen();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::appWillTerminate);
    if (!command.isEmpty()) handleRVXWebCommand(command);
}

void AppDelegate::appComingIn() { monitor_.kvm.appComingIn(); }
void AppDelegate::appGoingOut() { monitor_.kvm.appGoingOut(); }

void AppDelegate::handleRVXWebCommand(const QString& command) {
    if (controller_ == nullptr) return;
    controller_->raise();
    controller_->activateWindow();
    // An empty command has done its work by now: it only brings the window forward.
    if (command.isEmpty()) return;
    std::printf("rvx command = %s\n", command.toUtf8().constData());
    // The decoding comes after the print, so the console shows the command as it was received.
    controller_->attemptToOpenRVXStream(QString::fromStdString(percentDecode(command.toStdString())));
}

void AppDelegate::appWillTerminate() {
    // A failed save is only reported, and the shutdown below still runs.
    if (!saveSettings(monitor_.settings, preferences_))
        std::fprintf(stderr, "feedviewer: the settings could not be saved\n");
    // The workers report to the window: they end before it goes.
    monitor_.endReceiverSessions();
    monitor_.stopDiscovery();
}

}  // namespace feedviewer
