// The control strip under the picture: the source menu and its filter, the reception check
// boxes, the frame-rate, size and timecode readings, the buttons for what the source offers,
// the banner and the meters. It lays the controls out; the window connects them.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace feedviewer {

class MeterBank;
class SourceMenu;

class ControlStrip final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 85;

    // `banner` is the banner view, placed at the strip's right end.
    ControlStrip(SourceMenu* source_menu, QWidget* banner, QWidget* parent = nullptr);

    void showFilterActive(bool active);

    SourceMenu* theSourceMenu;
    QPushButton* srcFilterButton;
    QPushButton* accessButton;
    QPushButton* rvxWebInterface;
    QPushButton* showSettingsButton;
    QCheckBox* kvmIcon;  // KVM control on or off
    QCheckBox* lowBandwidth;
    QCheckBox* audioMute;
    QCheckBox* lowLatency;
    QLabel* frameRateIndicator;
    QLabel* timecodeIndicator;
    QLabel* imageSizeIndicator;
    QComboBox* dftcswitch;
    QPushButton* recordControl;  // starts and stops a recording; its picture and tip set by the window
    QLabel* recordingNotice;     // how the last recording went, or that it falls behind
    MeterBank* meters;
    QWidget* webPanel;
};

}  // namespace feedviewer
