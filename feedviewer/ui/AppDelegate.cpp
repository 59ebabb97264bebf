#include "ui/AppDelegate.h"

#include "core/monitor_settings.h"
#include "core/receiver_session.h"
#include "core/rvx_command.h"
#include "ui/ViewController.h"
#include "ui/single_instance.h"

#include "common/preferences.h"

#include <QApplication>

#include <cstdio>

namespace {
// Long enough for a session to notice the end (one capture time-out) and close its receiver.
constexpr int kSessionEndWait_ms = 3000;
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
    stopReceiverSession();
    waitForSessionEnd(kSessionEndWait_ms);
}
