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
#include "core/recording/recorder.h"
#include "platform/display_link.h"

class QAction;
class QDockWidget;
class QMenu;

namespace common {
class Preferences;
}

namespace feedviewer {

class ControlStrip;
struct StillPicture;
class DirectAudio;
class DrawerController;
class Monitor;
class PTZWindow;
class PreviewView;
class SignalOverlay;
class metadataView;
class monitorPrefsWindow;

class ViewController final : public QMainWindow, public MonitorEvents, public DisplayEvents, public RecorderEvents {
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

    // Stills and recording (ViewControllerCapture.cpp).
    void capturePNG();
    // False, with a dialog and a line on standard error, when the file could not be written.
    bool saveImage(const StillPicture& picture, const QString& path);
    void captureFrame();
    void saveFile();
    void recordButtonOn();
    void recordButtonOff();
    void setTheTitle(const QString& title);
    // Starts recording to the chosen file; the record button's press when nothing records.
    void enableRecording();
    // The record button: starts a recording, or stops the one running.
    void userPressedRecord();
    // The program ends: a recording still running is finished, its file complete.
    void shutdownrecord();
    // `feedviewer --record FILE`: a recording of `seconds` (0: until stopped) starts with the
    // first picture of the next session.
    void recordOnConnect(const std::string& path, double seconds);

    void refreshDisplay();
    void toggleFullScreen();
    void saveSettingsNow();

    // MonitorEvents: posted to the main thread.
    void updateSources() override;
    void setFrameRate(int frames_per_second) override;
    void setTimeCode(const std::string& label) override;
    void showWebInterfaceSelector() override;
    void hideWebInterfaceSelector() override;
    void hideSettingsButton() override;
    void openPTZWindow() override;
    void showKVMIcon() override;
    void appendToMetadataViewer(const std::string& line) override;
    void meterDrawing() override;
    // Every session end: a recording running ends with it.
    void disableRecording() override;

    // RecorderEvents: posted to the main thread.
    void recordingFellBehind(const std::string& path) override;
    void recordingEnded(const RecordingSummary& summary) override;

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
    // What the window adds to the picture's height.
    int chromeHeight();
    void keepPictureShape();
    // The picture says when frames stopped coming or no source is chosen, and clears itself.
    void watchSignal();
    void showWebPageControls();
    // The window moved, was resized or changed to or from full screen.
    void windowGeometryChanged();
    // Runs `work` on the main thread, after the current event; dropped if the window goes first.
    void post(std::function<void()> work);
    void buildMenus();
    QMenu* buildCaptureMenu();
    void recordVideoFrame(const RVXlib_video_frame_v2_t& frame);
    // A dialog on the window, with the same line on standard error; or the dialog alone.
    void showCaptureError(const QString& what, const QString& reason);
    void showCaptureWarning(const QString& what, const QString& reason);
    QString askForSavePath(const QString& caption, const QString& suggested, const QString& filter);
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
    QDockWidget* stripDock_ = nullptr;
    SignalOverlay* signalOverlay_ = nullptr;
    QAction* openDeviceWebPageMenu_ = nullptr;
    QAction* lowBandwidthMenu_ = nullptr;
    QAction* lowLatencyMenu_ = nullptr;
    QAction* audioMuteMenu_ = nullptr;
    QAction* fullScreenMenu_ = nullptr;
    QAction* kvmMenu_ = nullptr;
    QAction* recordMenu_ = nullptr;
    metadataView* metadataView_ = nullptr;
    monitorPrefsWindow* prefsWindow_ = nullptr;
    DrawerController* drawer_ = nullptr;
    PTZWindow* ptzWindow_ = nullptr;  // made by the first openPTZWindow, kept for the process
    std::unique_ptr<platform::DisplayLink> displayLink_;
    std::unique_ptr<DirectAudio> audio_;
    std::atomic<bool> refreshPosted_{false};
    std::atomic<bool> recordOnConnect_{false};
    bool inFullScreen_ = false;
    bool adjustingHeight_ = false;
};

}  // namespace feedviewer
