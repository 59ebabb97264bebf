// Patternfeed's window content: every control of the sender, the three readings, and the actions
// that hand the user's choices to the engine, pattern, audio and metadata actions of core/.
// Everything here runs on the main thread; the engine's threads post their readings to it.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <array>
#include <string_view>
#include <vector>

#include "core/source_name.h"
#include "ui/program_settings.h"
#include "ui/startup_options.h"

namespace patternfeed {

class ViewController : public QWidget {
    Q_OBJECT
public:
    // `headless`: no one looks at the window; readings go to standard output as well and alerts
    // to standard error.
    ViewController(const ProgramSettings& settings, bool headless, QWidget* parent = nullptr);

    // Hands the controller to the engine, makes the first choices and starts sending the bars.
    void viewDidLoad();
    // Applies the command line's choices through the controls' own actions, after the first bars.
    void applyStartupOptions(const StartupOptions& options);

    // Engine controls (frame rate, size, format, anamorphic) and readings.
    QComboBox* frameRatePop;
    QComboBox* frameSizePop;
    QComboBox* frameFormatPop;
    QCheckBox* anamorphicCheck;
    QLabel* frameRateDisplay;
    QLabel* dataRateDisplay;
    QLabel* connectionsDisplay;
    // Shown when the source's name is not as asked or not announced: what became of it, and the
    // full name in a field of its own, where a name of 250 bytes can be read and copied.
    QFrame* sourceNameNotice;
    QLabel* sourceNameNote;
    QLineEdit* sourceNameField;
    // Patterns.
    QPushButton* barsButton;
    QPushButton* rampButton;
    QPushButton* redButton;
    QPushButton* resButton;
    QPushButton* testButton;
    QPushButton* testOrigButton;
    QComboBox* animationSelector;
    QCheckBox* cycleCheck;
    // Audio.
    QComboBox* audioLevelPop;
    QComboBox* audioTypePop;
    QComboBox* audioChannelPop;
    QCheckBox* toneCheck;
    // Metadata.
    QComboBox* miscMetadataSelector;
    std::array<QCheckBox*, 6> gpi;  // gpi1 ... gpi6
    QComboBox* dmxUniverse;
    QSlider* dmx1;
    QSlider* dmx2;
    QSlider* dmx3;
    QCheckBox* dmx4;
    QCheckBox* dmx5;
    std::vector<QSlider*> midiSliders;  // tagged with their controller number
    QLabel* rvxLinkURL;
    QLabel* pellorLinkURL;

    // Menu commands, kept here beside the controls they belong with; the main window lays them out.
    QAction* customPictureAction;        // userPressedCustom
    QAction* uhdResolutionTestAction;    // userSelectedLoadUHDResolutionTest
    std::vector<QAction*> conversionActions;  // the four PNG conversion commands
    QAction* sixteenBitTestAction;       // userRequested16BitTest
    QAction* animationAction;            // userSelectedAnimation
    QAction* animation2Action;           // userSelectedAnimation2
    QAction* customMetadataAction;       // userSelectedCustomMetadata
    QAction* sdrAction;                  // userSelectedSDR
    QAction* hlgAction;                  // userSelectedHLG
    QAction* pqAction;                   // userSelectedPQ
    QAction* benchmarkAction;            // userEnabledBenchmark
    QAction* ptzEmulationAction;         // userEnabledPTZEmulation
    std::vector<QAction*> linkActions;   // in the order of linkSettings()

    void setFrameRateIndicatorText(const QString& text);
    void setDataRateIndicatorText(const QString& text);
    void setConnectionIndicatorText(const QString& text);
    void setSourceNaming(const SourceNaming& naming);
    void setImageSizeMenu(int code);
    void setProgressiveMenu();
    void displayAlert(const QString& text);

private:
    // Building the window (ViewControllerLayout.cpp).
    void buildControls();
    void buildMenuActions();
    QWidget* buildReadings();
    QWidget* buildPictureGroup();
    QWidget* buildPatternGroup();
    QWidget* buildAudioGroup();
    QWidget* buildGpiGroup();
    QWidget* buildMidiGroup();
    QWidget* buildDmxGroup();
    QWidget* buildMetadataGroup();
    QWidget* buildLinkRow();
    QWidget* helpButton(Link link);

    // Actions (ViewController.cpp).
    void userPressedFrameRate();
    void userChangedImageSize();
    void userChangedProgressive();
    void userChangedAnamorphic();
    void userPressedAnimationSelector();
    void userChangedCycle();
    void userPressedAudioLevel();
    void userChangedAudioType();
    void userChangedChannelCount();
    void userChangedTone();
    void userEnabledBenchmark();
    void userEnabledPTZEmulation();
    void versionControl();

    // Metadata actions (ViewControllerMetadata.cpp).
    void userChangedGPI(int control);
    void userChangedMIDISlider(const QSlider* slider);
    void userHitMIDIKey(int note);
    void sendDMXData();
    void userPressedMiscMetadataSender();
    void userSelectedCustomMetadata();
    void customMetadataDidEnd(int returnCode, const QString& text);

    // Pictures from files (ViewControllerPictures.cpp).
    void userPressedCustom();
    void userSelectedLoadUHDResolutionTest();
    void userSelectedPNGConversion(std::size_t command);

    void openLink(Link link);

    ProgramSettings settings_;
    bool headless_;
    bool benchmark_enabled_ = false;
};

QString qStringFrom(std::string_view text);

// Selects an item of a pop-up and runs its action, as a user's choice does.
void choosePopUpItem(QComboBox* popUp, int item);

}  // namespace patternfeed
