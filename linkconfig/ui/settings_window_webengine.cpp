/*
 * Builds the main window around a ViewController, connects the Help menu to it and runs Qt's event
 * loop, whose exit code goes back to the caller.
 */
#include "ui/settings_window.h"

#include "ui/ViewController.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>

#include <unistd.h>

namespace linkconfig {

int runSettingsWindow(int argc, char** argv, const SettingsWindowOptions& options) {
    // Chromium's sandbox cannot run as root; users keep it.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication application(argc, argv);
    QApplication::setApplicationName("Linkconfig");
    QApplication::setDesktopFileName("linkconfig");
    QApplication::setWindowIcon(QIcon(QString::fromStdString(options.iconPath)));

    // Declared after the application, so that the window and its child widgets are destroyed
    // first; widgets need a living QApplication.
    QMainWindow window;
    auto* controller = new ViewController(QString::fromStdString(options.startAddress), options.port, &window);
    window.setCentralWidget(controller);
    window.setWindowTitle("Linkconfig");
    QMenu* help = window.menuBar()->addMenu("&Help");
    help->addAction("Linkconfig web site", controller, &ViewController::userPressedPellor);
    help->addAction("RVX web site", controller, &ViewController::userPressedRVX);
    help->addAction("Why settings cannot be saved", controller, &ViewController::gotoSandbox);
    window.resize(900, 820);
    window.show();
    // By default Qt leaves this loop when the last window closes.
    return QApplication::exec();
}

}  // namespace linkconfig
