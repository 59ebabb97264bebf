// The main window: the picture, the control strip under it, the menus, and the window behaviour
// (16:9 resizing, full screen). It wires the widgets to the monitor engine it is handed, and is
// where the worker threads' requests land.
#pragma once

#include <QMainWindow>

#include <atomic>
#include <functional>
#include <memory>

#include "core/display_cache.h"
#include "core/monitor_events.h"
#include "platform/display_link.h"

class QAction;
class QMenu;

namespace common {
class Preferences;
}

namespace feedviewer {

class ControlStrip;
class DirectAudio;
class DrawerController;
class Monitor;
class PTZWindow;
class PreviewView;
class metadataView;
class monitorPrefsWindow;

class ViewController final : public QMainWindow, public MonitorEvents, public DisplayEvents {
    Q_OBJECT
public:
    ViewController(Monitor& monitor, common::Preferences& preferences, QString resources_directory);
    ~ViewController() override;

    void viewDidLoad();

    // Source selection. updateSources (from MonitorEvents) posts rebuildSourceMenu.
    void rebuildSourceMenu();
    void selectSource(int menu_index);
    void userSelectedSourceFilter();
    void filterDidEnd(int return_code, const QString& text);
    void makeTheFilterRed();
    void attemptToOpenRVXStream(const QString& command);
    void copyURLForStream();

    // Reception switches.
    void lowBandwidthSwitched();
    void enableFields();
    void lowLatencySwitched();
    void audioMuteSwitched();
    void useTimeStampsSwitched();
    void force16x9();
    void tallyProgramSwitch();
    void tallyPreviewSwitch();
    void absolutePTZSwitch();
    void flipXSwitch();
    void flipYSwitch();

    // KVM control and the camera-control window.
    void userSelectedKVM(int value);
    void startKVMStuff();
    void releaseKVMStuff();
    void hideKVMIcon();
    void closePTZWindow();
    PTZWindow* ptzWindow() const { return ptzWindow_; }

    // Metadata.
    void userSelectedMetadataViewer();
    void userSelectedClearMetadataViewer();
    void userSelectedFrameMetadataOn();
    void userSelectedCustomMetadata();
    void userSelectedRequestKeyFrame();

    // Timecode and stream information.
    void enableTimecode();
    void enableFrameRate();
    void dropFrameTCSwitched(int index);
    void showStreamData();

    // Links and other programs.
    void userSelectedRVXAccess();
    void warnRVXAccess();
    void userSelectedWebInterfaceAccess();
    void openDeviceWebInterfaceSelected();
    void openThePreferences();

    void refreshDisplay();
    void toggleFullScreen();
    void saveSettingsNow();

    // MonitorEvents: posted to the main thread.
    void updateSources() override;
    void setFrameRate(int frames_last_second) override;
    void setTimeCode(const std::string& label) override;
    void showWebInterfaceSelector() override;
    void hideWebInterfaceSelector() override;
    void hideSettingsButton() override;
    void openPTZWindow() override;
    void showKVMIcon() override;
    void appendToMetadataViewer(const std::string& line) override;
    void meterDrawing() override;
    void disableRecording() override;

    // DisplayEvents: posted to the main thread.
    void resetLayerAspect() override;
    void showScreenBackground() override;
    void hideScreenBackground() override;
    // On the caching thread: the low-latency path puts the picture up at once.
    void pictureCached() override;

    metadataView* metadataWindow() const { return metadataView_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Keys the picture did not take (KVM control off).
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void connectControlStrip();
    // The window moved, was resized or changed to or from full screen.
    void windowGeometryChanged();
    // Runs `work` on the main thread, after the current event; dropped if the window goes first.
    void post(std::function<void()> work);
    void buildMenus();
    QAction* addToggle(QMenu* menu, const QString& title, void (ViewController::*slot)(), bool checked);
    void windowDidEnterFullScreen();
    void windowDidExitFullScreen();
    void displayTick();
    void presentNewPicture();
    void showSelectedItem(int source_index);
    void showSourceInTitle();

    Monitor& monitor_;
    common::Preferences& preferences_;
    QString resourcesDirectory_;
    PreviewView* theImage_ = nullptr;
    ControlStrip* strip_ = nullptr;
    QAction* lowBandwidthMenu_ = nullptr;
    QAction* lowLatencyMenu_ = nullptr;
    QAction* audioMuteMenu_ = nullptr;
    QAction* fullScreenMenu_ = nullptr;
    QAction* kvmMenu_ = nullptr;
    metadataView* metadataView_ = nullptr;
    monitorPrefsWindow* prefsWindow_ = nullptr;
    DrawerController* drawer_ = nullptr;
    PTZWindow* ptzWindow_ = nullptr;  // made by the first openPTZWindow, kept for the process
    std::unique_ptr<platform::DisplayLink> displayLink_;
    std::unique_ptr<DirectAudio> audio_;
    std::atomic<bool> refreshPosted_{false};
    bool inFullScreen_ = false;
    bool adjustingHeight_ = false;
};

}  // namespace feedviewer
