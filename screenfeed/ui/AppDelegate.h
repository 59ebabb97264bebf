// The application's life in the window: the settings are saved when it ends, which is when its
// last window closes.
#pragma once

#include <QObject>

#include "common/preferences.h"
#include "core/screen_sender_settings.h"

namespace screenfeed {

class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate(ScreenSenderSettings& settings, common::Preferences& preferences);

    void applicationWillTerminate();

private:
    ScreenSenderSettings& settings_;
    common::Preferences& preferences_;
};

}  // namespace screenfeed
