// The application's life: start-up (the SDK version, the window, the first choices) and the end
// (asking the sender threads to stop). The application ends with its last window.
#pragma once

#include <QObject>

#include <memory>

#include "ui/MainWindow.h"
#include "ui/startup_options.h"

namespace patternfeed {

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(StartupOptions options);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    MainWindow* mainWindow() const { return window_.get(); }

private:
    StartupOptions options_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace patternfeed
