// The camera-control window: an on-screen joystick with four arrows, a spring-loaded zoom thumb,
// zoom and focus sliders and buttons, auto focus, nine presets with a store button and the servo
// speed. A tool window docked beside the main window by the remembered offset, following it.
// Its controls and keys drive the monitor's PtzController; the controller's requests to show
// something come back through PtzView, from any thread, and are drawn on this window's thread.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <array>
#include <functional>
#include <map>

#include "core/ptz_controller.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace feedviewer {

struct MonitorSettings;

class PTZWindow final : public QWidget, public PtzView {
    Q_OBJECT
public:
    // `mainWindow` is the window it docks beside; `onHide` runs when the user hides it.
    PTZWindow(PtzController& ptz, MonitorSettings& settings, QWidget* mainWindow, QString picturesFolder,
              std::function<void()> onHide);

    void windowDidLoad();
    void showMe();
    void hideMe();
    // The main window moved or was resized: the window follows at its offset.
    void dockBesideMainWindow();

    void userChangedServoSpeed(int speed);
    void userChangedBGStatePref(bool on);
    void userPressedHide();

    // PtzView
    void showItem(int tag, double dx, double dy, bool pressed) override;
    void moveFocusSlider(int position) override;
    void showAutoFocus(bool on) override;
    void showStoreArmed(bool armed) override;

    // Outlets, named by their control.
    std::array<QPushButton*, 9> presets{};
    QPushButton* focusPlus = nullptr;
    QPushButton* focusMinus = nullptr;
    QPushButton* zoomPlus = nullptr;
    QPushButton* zoomMinus = nullptr;
    QPushButton* storeButton = nullptr;
    QPushButton* autoButton = nullptr;
    QSlider* zoomSlider = nullptr;
    QSlider* focusSlider = nullptr;
    QSlider* servoSpeedSlider = nullptr;
    QPushButton* hideWindow = nullptr;
    QCheckBox* operateInBG = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Item {
        QLabel* label;
        QRect rest;
        QString picture;  // its normal picture's name; the pressed one adds "-ON"
    };

    QPixmap picture(const QString& name) const;
    QLabel* addItem(int tag, const QRect& rest, const QString& pictureName, const char* objectName);
    void drawItem(int tag, double dx, double dy, bool pressed);
    void buildControls();

    PtzController& ptz_;
    MonitorSettings& settings_;
    QWidget* mainWindow_;
    QString picturesFolder_;
    std::function<void()> onHide_;
    bool loaded_ = false;
    std::map<int, Item> items_;
    mutable std::map<QString, QPixmap> pictures_;  // each picture read once
};

}  // namespace feedviewer
