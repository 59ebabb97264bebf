// The main window: the video view, the control panel under it, the menus, and the window
// behaviour (16:9 resizing, full screen). It is also where the worker threads' requests land.
#pragma once

#include <QMainWindow>

#include <array>
#include <atomic>
#include <memory>

#include "core/display_cache.h"
#include "core/monitor_events.h"
#include "platform/display_link.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;

namespace common {
class Preferences;
}

namespace feedviewer {

class DirectAudio;
class DrawerController;
class LevelMeter;
class PreviewView;
class SourceMenu;
class metadataView;
class monitorPrefsWindow;

class ViewController final : public QMainWindow, public MonitorEvents, public DisplayEvents {
    Q_OBJECT
public:
    ViewController(common::Preferences& preferences, QString resources_directory);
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
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildControlPanel();
    void buildMenus();
    QAction* addToggle(QMenu* menu, const QString& title, void (ViewController::*slot)(), bool checked);
    void windowDidEnterFullScreen();
    void windowDidExitFullScreen();
    void displayTick();
    void presentNewPicture();
    void showSelectedItem(int source_index);
    void showSourceInTitle();

    common::Preferences& preferences_;
    QString resourcesDirectory_;
    PreviewView* theImage_ = nullptr;
    QWidget* controlPanelView_ = nullptr;
    SourceMenu* theSourceMenu_ = nullptr;
    QPushButton* srcFilterButton_ = nullptr;
    QCheckBox* lowBandwidth_ = nullptr;
    QCheckBox* audioMute_ = nullptr;
    QCheckBox* lowLatency_ = nullptr;
    QLabel* frameRateIndicator_ = nullptr;
    QLabel* timecodeIndicator_ = nullptr;
    QLabel* imageSizeIndicator_ = nullptr;
    QComboBox* dftcswitch_ = nullptr;
    QPushButton* accessButton_ = nullptr;
    QPushButton* rvxWebInterface_ = nullptr;
    QPushButton* showSettingsButton_ = nullptr;
    QLabel* kvmIcon_ = nullptr;
    QWidget* webPanel_ = nullptr;
    std::array<LevelMeter*, 4> levelMeters_{};
    QAction* lowBandwidthMenu_ = nullptr;
    QAction* lowLatencyMenu_ = nullptr;
    QAction* audioMuteMenu_ = nullptr;
    QAction* fullScreenMenu_ = nullptr;
    metadataView* metadataView_ = nullptr;
    monitorPrefsWindow* prefsWindow_ = nullptr;
    DrawerController* drawer_ = nullptr;
    std::unique_ptr<platform::DisplayLink> displayLink_;
    std::unique_ptr<DirectAudio> audio_;
    std::atomic<bool> refreshPosted_{false};
    bool inFullScreen_ = false;
    bool adjustingHeight_ = false;
};

}  // namespace feedviewer
