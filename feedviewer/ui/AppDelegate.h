// The application's side of start-up and end: settings defaults, rvx:// commands arriving from
// the command line or from later starts, and saving the settings at the end.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace common {
class Preferences;
}

namespace feedviewer {

class Monitor;
class SingleInstanceServer;
class ViewController;

class AppDelegate final : public QObject {
    Q_OBJECT
public:
    AppDelegate(Monitor& monitor, common::Preferences& preferences, const QString& program_path);
    ~AppDelegate() override;

    // Also starts the joystick and 3D-mouse input: the machine's devices, or the recorded
    // session in `hidReplayPath` when it is not empty.
    void applicationDidFinishLaunching(ViewController& controller, const QString& command,
                                       const QString& hidReplayPath = {});
    // The application becoming and resigning active.
    void appComingIn();
    void appGoingOut();
    void handleRVXWebCommand(const QString& command);
    void appWillTerminate();

private:
    Monitor& monitor_;
    common::Preferences& preferences_;
    ViewController* controller_ = nullptr;
    SingleInstanceServer* server_ = nullptr;
};

}  // namespace feedviewer
