// Patternfeed's main window: the controller's controls in the middle and its commands in the
// menu bar.
#pragma once

#include <QMainWindow>

#include "ui/ViewController.h"

namespace patternfeed {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(const ProgramSettings& settings, bool headless);

    ViewController* viewController() const { return controller_; }

private:
    void buildMenus();

    ViewController* controller_;
};

}  // namespace patternfeed
