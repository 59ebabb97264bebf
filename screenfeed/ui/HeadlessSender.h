// Screenfeed without a window (--no-window): the first-start settings with the command line's
// choices, capture and sending as from the window, and the readings printed once a second.
//
// Threads: UI thread (the application loop's), like the window it stands in for.
#pragma once

#include <QObject>
#include <QTimer>

#include "core/screenfeed_engine.h"
#include "ui/startup_options.h"

namespace screenfeed {

class HeadlessSender : public QObject {
    Q_OBJECT
public:
    HeadlessSender(ScreenfeedEngine& engine, const StartupOptions& options);

    // Lists the screens and the audio devices, applies the options, starts capture and sending.
    void start();

private:
    void printReadings();

    ScreenfeedEngine& engine_;
    StartupOptions options_;
    QTimer readings_timer_;
    HandOffCounts last_counts_;
    std::int64_t last_reading_us_ = 0;
};

}  // namespace screenfeed
