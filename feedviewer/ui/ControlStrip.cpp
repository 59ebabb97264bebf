/*
 * Builds the strip's controls once, in the constructor, and arranges them in a grid: two rows of
 * controls on the left, then the meters and the banner, each as tall as both rows. It connects no
 * signals, so the controls do nothing on their own until other code uses the public pointers. The
 * source menu and the banner are made by the caller and become the strip's children. Several
 * controls start hidden and must be shown from outside.
 */
#include "ui/ControlStrip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/MeterBank.h"
#include "ui/SourceMenu.h"

namespace feedviewer {

ControlStrip::ControlStrip(SourceMenu* source_menu, QWidget* banner, QWidget* parent)
    : QWidget(parent), theSourceMenu(source_menu), webPanel(banner) {
    setObjectName("controlPanelView");
    // The margins take 4 above and 4 below, so 77 of the 85 pixels are left for the contents. The
    // banner's 70 fit in that.
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    auto* sourceLabel = new QLabel("Source:", this);
    sourceLabel->setObjectName("sourceLabel");
    // From here the strip is the menu's parent and deletes it with itself, so the caller must not
    // delete it afterwards.
    theSourceMenu->setParent(this);
    theSourceMenu->setObjectName("theSourceMenu");
    // Long source names do not widen the window: the box shows what fits.
    theSourceMenu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Together with the policy above, this makes the width depend on 18 characters and not on the
    // longest entry.
    theSourceMenu->setMinimumContentsLength(18);
    theSourceMenu->setPlaceholderText("No RVX sources found yet");
    srcFilterButton = new QPushButton("SRC", this);
    srcFilterButton->setObjectName("srcFilterButton");
    srcFilterButton->setToolTip("Filter the source list: show only sources whose names contain a text (red while a filter is set)");
    srcFilterButton->setFixedWidth(52);
    accessButton = new QPushButton("Access…", this);
    accessButton->setObjectName("accessButton");
    accessButton->setToolTip("Edit the RVX network configuration in Linkconfig");
    rvxWebInterface = new QPushButton("Web", this);
    rvxWebInterface->setObjectName("rvxWebInterface");
    rvxWebInterface->setToolTip("Open the source's web page");
    // A hidden widget takes no room in a layout, so the row closes up until the button is shown.
    rvxWebInterface->hide();
    showSettingsButton = new QPushButton("Settings", this);
    showSettingsButton->setObjectName("showSettingsButton");
    showSettingsButton->hide();
    kvmIcon = new QCheckBox("KVM", this);
    kvmIcon->setObjectName("kvmIcon");
    kvmIcon->setToolTip("Control the source's mouse and keyboard from the picture");
    kvmIcon->setFocusPolicy(Qt::NoFocus);  // the keys stay with the picture, for the source
    kvmIcon->hide();

    lowBandwidth = new QCheckBox("Low Bandwidth", this);
    lowBandwidth->setObjectName("lowBandwidth");
    audioMute = new QCheckBox("Mute", this);
    audioMute->setObjectName("audioMute");
    lowLatency = new QCheckBox("Low Latency", this);
    lowLatency->setObjectName("lowLatency");

    frameRateIndicator = new QLabel(this);
    frameRateIndicator->setObjectName("frameRateIndicator");
    // The minimum width keeps the readings to the right from shifting when this text gets shorter
    // or longer.
    frameRateIndicator->setMinimumWidth(90);
    timecodeIndicator = new QLabel("--:--:--:--", this);
    timecodeIndicator->setObjectName("timecodeIndicator");
    // Digits of equal width keep the running timecode from jittering. The style hint asks for
    // another monospaced font where this family is not installed.
    QFont mono("DejaVu Sans Mono");
    mono.setStyleHint(QFont::Monospace);
    timecodeIndicator->setFont(mono);
    imageSizeIndicator = new QLabel(this);
    imageSizeIndicator->setObjectName("imageSizeIndicator");
    imageSizeIndicator->setMinimumWidth(90);
    dftcswitch = new QComboBox(this);
    dftcswitch->setObjectName("dftcswitch");
    // Code that reads the box by index depends on this order: 0 is time of day, 1 is 29.97 drop
    // frame, 2 is drop frame by rate.
    dftcswitch->addItems({"Time of day", "Drop frame 29.97", "Drop frame by rate"});
    dftcswitch->setToolTip("Timecode counting");
    // The list's type is spelled out because labels and a combo box have no single type that could
    // be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{frameRateIndicator, timecodeIndicator, imageSizeIndicator, dftcswitch})
        w->hide();

    recordControl = new QPushButton(this);
    recordControl->setObjectName("recordControl");
    // The icon size equals the 1x size of the pictures drawn by record_pictures.cpp, so they are
    // shown unscaled.
    recordControl->setIconSize(QSize(28, 28));
    recordControl->setFixedSize(36, 34);
    recordControl->setFlat(true);
    recordingNotice = new QLabel(this);
    recordingNotice->setObjectName("recordingNotice");
    // The limit keeps a long message from widening the window.
    recordingNotice->setMaximumWidth(260);
    recordingNotice->hide();

    meters = new MeterBank(this);
    // The banner is taken over as the source menu was: the strip now deletes it.
    webPanel->setParent(this);
    webPanel->setObjectName("webPanel");
    webPanel->setFixedSize(200, 70);

    auto* top = new QHBoxLayout;
    top->addWidget(sourceLabel);
    // The menu alone has a stretch factor in this row, so it takes the spare width.
    top->addWidget(theSourceMenu, 1);
    top->addWidget(srcFilterButton);
    top->addWidget(rvxWebInterface);
    top->addWidget(showSettingsButton);
    top->addWidget(kvmIcon);
    top->addWidget(accessButton);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lowBandwidth);
    bottom->addWidget(audioMute);
    bottom->addWidget(lowLatency);
    bottom->addSpacing(12);
    bottom->addWidget(frameRateIndicator);
    bottom->addWidget(imageSizeIndicator);
    bottom->addWidget(timecodeIndicator);
    bottom->addWidget(dftcswitch);
    // The stretch pushes the notice and the record button to the right end of the row.
    bottom->addStretch(1);
    bottom->addWidget(recordingNotice);
    bottom->addWidget(recordControl);
    grid->addLayout(top, 0, 0);
    grid->addLayout(bottom, 1, 0);
    // The arguments are row 0, column 1, two rows high and one column wide.
    grid->addWidget(meters, 0, 1, 2, 1);
    grid->addWidget(webPanel, 0, 2, 2, 1);
    // Extra window width goes to the controls, not to the meters or the banner.
    grid->setColumnStretch(0, 1);
}

// Turning the filter off sets black explicitly and does not clear the style sheet. Until the first
// call the button has no sheet and shows the style's own text colour.
void ControlStrip::showFilterActive(bool active) {
    srcFilterButton->setStyleSheet(active ? "QPushButton { color: red; }" : "QPushButton { color: black; }");
}

}  // namespace feedviewer
