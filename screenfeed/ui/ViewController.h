// Screenfeed's main window: what to capture (a screen, the crop area or an application), its size,
// rate and output mode, the pointer, and the audio input with its level and channel display.
// The controls change fields of the engine's settings record; the engine's threads read them.
//
// Threads: UI thread only. The engine's hooks arrive here through the UI thread's queue.
#pragma once

#include <QWidget>

#include <memory>

#include "common/preferences.h"
#include "core/screenfeed_engine.h"
#include "ui/cropWindow.h"
#include "ui/link_addresses.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace screenfeed {

class ViewController : public QWidget {
    Q_OBJECT
public:
    ViewController(ScreenfeedEngine& engine, common::Preferences& preferences);
    ~ViewController() override;

    // The audio device tables, filled once before the window loads.
    void awakeFromNib();
    // Start-up: screens, settings, controls, the application list, the display tick, the version
    // check, audio and the crop frame, in that order.
    void viewDidLoad();

    // The control actions.
    void userChangedOutputLive(int index);
    void userTunedRadioButtons();
    void userChangedScreenSelection(int index);
    void userChangedApplicationSelection(int index);
    void userChangedScalingMode(int index);
    void userChangedBackgroundMode(int index);
    void userChangedFrameRateMode(int index);
    void userChangedShowMouse(bool on);
    void userChangedBigMouse(bool on);
    void userChangedCropOption(bool on);
    void resetCropBoundaries();
    void userChangedPreScaleOption(bool on);
    void userChangedRefreshSelection(bool on);
    void userChangedAudioInputOption(bool on);
    void userChangedAllChannelsOption(bool on);
    void userChangedMuteOption(bool on);
    void inputDeviceSelected(int index);
    void outputDeviceSelected(int index);

    // Engine hooks: the application pop-up refilled, the meter and the channel display.
    void loadApplicationMenu();
    void updateMetering(double indicator_value);
    void updateChannelCount(int channel_count);

    cropWindow* cropFrame() const { return crop_window_.get(); }

private:
    void buildLayout();
    void fillScreenChoice();
    void fillDeviceChoices();
    void setAudioDeviceControlsEnabled(bool enabled);
    void openLink(Link link);

    ScreenfeedEngine& engine_;
    ScreenSenderSettings& settings_;
    common::Preferences& preferences_;
    LinkAddresses links_;
    std::unique_ptr<cropWindow> crop_window_;

    QComboBox* theScreenChoice = nullptr;
    QComboBox* theApplicationChoice = nullptr;
    QComboBox* theBackgroundStyle = nullptr;
    QComboBox* outputMode = nullptr;
    QComboBox* theScalingMode = nullptr;
    QComboBox* theFrameRateMode = nullptr;
    QComboBox* mInputDevices = nullptr;
    QComboBox* mOutputDevices = nullptr;
    QRadioButton* showScreen = nullptr;
    QRadioButton* showApplication = nullptr;
    QButtonGroup* sourceKind = nullptr;
    QCheckBox* showMouse = nullptr;
    QCheckBox* bigMouse = nullptr;
    QCheckBox* cropWindowCheck = nullptr;
    QCheckBox* prescaleCheck = nullptr;
    QCheckBox* autoRefreshCheck = nullptr;
    QCheckBox* audioInputCheck = nullptr;
    QCheckBox* allChannelsCheck = nullptr;
    QCheckBox* muteCheck = nullptr;
    QProgressBar* audioLevel = nullptr;
    QLabel* ChannelIndicator = nullptr;
    QPushButton* resetCropButton = nullptr;
    QPushButton* getAudioOutButton = nullptr;
    QPushButton* pellorLogo = nullptr;
};

}  // namespace screenfeed
