/*
 * Saves the screen settings when Qt is about to quit, which closing the last window brings about;
 * a save that fails is reported on stderr and does not hold up the exit.
 */
#include "ui/AppDelegate.h"

#include <QApplication>

#include <cstdio>

namespace screenfeed {

AppDelegate::AppDelegate(ScreenSenderSettings& settings, common::Preferences& preferences)
    : settings_(settings), preferences_(preferences) {
    QApplication::setQuitOnLastWindowClosed(true);  // closing the window ends the program
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

void AppDelegate::applicationWillTerminate() {
    if (!saveScreenSettings(settings_, preferences_)) std::fprintf(stderr, "screenfeed: the settings could not be saved\n");
}

}  // namespace screenfeed
