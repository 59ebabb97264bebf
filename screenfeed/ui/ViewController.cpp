/*
 * Builds the window's controls, loads the stored settings into them and turns each later user
 * action into a change of the settings record or a call to the engine. The constructor only lays
 * out and connects the controls; awakeFromNib must then list the audio devices before viewDidLoad
 * loads the settings and starts the engine's work. While settings load, control signals are
 * blocked, so viewDidLoad itself applies the side effects that the handlers would have had. In the
 * other direction, engine hooks refill the application list and update the level and channel
 * displays.
 */
#include "ui/ViewController.h"

#include <algorithm>
#include <vector>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "common/program_identity.h"
#include "common/version_check.h"
#include "platform/desktop_links.h"
#include "platform/desktop_notifier.h"

namespace screenfeed {
namespace {

// Sets a control without running its connected handler: the blocker holds back the control's
// signals until the function returns. Callers setting a check box name the template arguments,
// because setChecked belongs to QAbstractButton and the pointer to a derived class, which
// deduction would reject. Pop-up callers pass load() so that Value is deduced as a plain int on
// both sides.
template <typename Control, typename Value>
void setQuietly(Control* control, void (Control::*setter)(Value), Value value) {
    const QSignalBlocker blocker(control);
    (control->*setter)(value);
}

// The item order matters: handlers pass or store the chosen position itself as the mode number, so
// the third item always yields 2. Reordering or inserting items changes what a stored setting
// selects.
QComboBox* popUp(const QStringList& items) {
    auto* box = new QComboBox;
    box->addItems(items);
    return box;
}

}  // namespace

// Settings are a reference into the engine, not a copy, so the engine must outlive this window, as
// must the preferences. Link addresses are read once here; a preference changed later does not
// reach the buttons of this window.
ViewController::ViewController(ScreenfeedEngine& engine, common::Preferences& preferences)
    : engine_(engine), settings_(engine.settings()), preferences_(preferences), links_(loadLinkAddresses(preferences)) {
    setWindowTitle(QStringLiteral("Screenfeed"));
    buildLayout();
}

ViewController::~ViewController() = default;

// Controls are created without a parent; adding them to the layouts hands them to their group box
// and finally to this window, which deletes them. The member pointers therefore own nothing.
// Signals are connected last, after the pop-ups have their items, so filling them here runs no
// handler.
void ViewController::buildLayout() {
    theScreenChoice = new QComboBox;
    theApplicationChoice = new QComboBox;
    theApplicationChoice->setMinimumContentsLength(18);
    showScreen = new QRadioButton(tr("Screen"));
    showApplication = new QRadioButton(tr("Application"));
    // The group keeps the two radio buttons exclusive: checking one unchecks the other, and both
    // then emit toggled.
    sourceKind = new QButtonGroup(this);
    sourceKind->addButton(showScreen);
    sourceKind->addButton(showApplication);
    autoRefreshCheck = new QCheckBox(tr("Refresh the list every second"));

    cropWindowCheck = new QCheckBox(tr("Crop area"));
    resetCropButton = new QPushButton(tr("Reset Crop Area"));
    theScalingMode = popUp({tr("Native size"), tr("1920 x 1080 area"), tr("1280 x 720 area")});
    prescaleCheck = new QCheckBox(tr("Halve high-density captures (UYVY)"));
    showMouse = new QCheckBox(tr("Show pointer"));
    bigMouse = new QCheckBox(tr("Big pointer"));
    theBackgroundStyle = popUp({tr("Plain"), tr("Dark"), tr("Light")});

    outputMode = popUp({tr("Live"), tr("Hold"), tr("Black")});
    theFrameRateMode = popUp({tr("25 fps"), tr("29.97 fps"), tr("50 fps"), tr("60 fps")});

    audioInputCheck = new QCheckBox(tr("Send audio"));
    mInputDevices = new QComboBox;
    mInputDevices->setMinimumContentsLength(24);
    mOutputDevices = new QComboBox;
    mOutputDevices->setMinimumContentsLength(24);
    allChannelsCheck = new QCheckBox(tr("All channels"));
    muteCheck = new QCheckBox(tr("Mute"));
    audioLevel = new QProgressBar;
    // updateMetering passes its value straight to this bar, so the engine's indicator is read on a
    // scale of 0 to 100.
    audioLevel->setRange(0, 100);
    audioLevel->setTextVisible(false);
    audioLevel->setMaximumHeight(12);
    ChannelIndicator = new QLabel(QStringLiteral("0"));
    getAudioOutButton = new QPushButton(tr("How to send this computer's sound"));
    pellorLogo = new QPushButton(tr("Pellor RVX"));
    pellorLogo->setFlat(true);

    // Each control answers to its outlet's name (tests and accessibility tools find it so).
    const std::pair<QWidget*, const char*> outlets[] = {
        {theScreenChoice, "theScreenChoice"},     {theApplicationChoice, "theApplicationChoice"},
        {theBackgroundStyle, "theBackgroundStyle"}, {outputMode, "outputMode"},
        {theScalingMode, "theScalingMode"},       {theFrameRateMode, "theFrameRateMode"},
        {mInputDevices, "mInputDevices"},         {mOutputDevices, "mOutputDevices"},
        {showScreen, "showScreen"},               {showApplication, "showApplication"},
        {showMouse, "showMouse"},                 {bigMouse, "bigMouse"},
        {cropWindowCheck, "cropWindowCheck"},     {prescaleCheck, "prescaleCheck"},
        {autoRefreshCheck, "autoRefreshCheck"},   {audioInputCheck, "audioInputCheck"},
        {allChannelsCheck, "allChannelsCheck"},   {muteCheck, "muteCheck"},
        {audioLevel, "audioLevel"},               {ChannelIndicator, "ChannelIndicator"},
        {resetCropButton, "resetCropButton"},     {getAudioOutButton, "getAudioOutButton"},
        {pellorLogo, "pellorLogo"},
    };
    for (const auto& [control, name] : outlets) control->setObjectName(QLatin1String(name));

    auto* source = new QGroupBox(tr("Source"));
    auto* source_layout = new QFormLayout(source);
    source_layout->addRow(showScreen, theScreenChoice);
    source_layout->addRow(showApplication, theApplicationChoice);
    source_layout->addRow(QString(), autoRefreshCheck);
    auto* crop_row = new QHBoxLayout;
    crop_row->addWidget(resetCropButton);
    crop_row->addStretch();
    source_layout->addRow(cropWindowCheck, crop_row);

    auto* picture = new QGroupBox(tr("Picture"));
    auto* picture_layout = new QFormLayout(picture);
    picture_layout->addRow(tr("Size"), theScalingMode);
    picture_layout->addRow(QString(), prescaleCheck);
    auto* pointer_row = new QHBoxLayout;
    pointer_row->addWidget(showMouse);
    pointer_row->addWidget(bigMouse);
    pointer_row->addStretch();
    picture_layout->addRow(tr("Pointer"), pointer_row);
    picture_layout->addRow(tr("Background"), theBackgroundStyle);
    picture_layout->addRow(tr("Output"), outputMode);
    picture_layout->addRow(tr("Frame rate"), theFrameRateMode);

    auto* audio = new QGroupBox(tr("Audio"));
    auto* audio_layout = new QFormLayout(audio);
    auto* audio_row = new QHBoxLayout;
    audio_row->addWidget(allChannelsCheck);
    audio_row->addWidget(muteCheck);
    audio_row->addStretch();
    audio_layout->addRow(audioInputCheck, audio_row);
    audio_layout->addRow(tr("Input"), mInputDevices);
    audio_layout->addRow(tr("Output"), mOutputDevices);
    auto* level_row = new QHBoxLayout;
    level_row->addWidget(audioLevel, 1);
    level_row->addWidget(new QLabel(tr("Channels")));
    level_row->addWidget(ChannelIndicator);
    audio_layout->addRow(tr("Level"), level_row);
    audio_layout->addRow(QString(), getAudioOutButton);

    auto* links = new QHBoxLayout;
    const std::pair<const char*, Link> link_buttons[] = {
        {"RVX", Link::ProtocolOwner}, {"Cloud", Link::Cloud}, {"Twitter", Link::Twitter}, {"YouTube", Link::Youtube}};
    links->addWidget(pellorLogo);
    links->addStretch();
    // The lambda takes its own copy of the link, since the array it comes from is gone when
    // buildLayout returns, long before a click.
    for (const auto& [title, link] : link_buttons) {
        auto* button = new QPushButton(tr(title));
        button->setFlat(true);
        connect(button, &QPushButton::clicked, this, [this, link = link] { openLink(link); });
        links->addWidget(button);
    }

    // One label column for the three groups, so that their controls line up down the window.
    std::vector<QWidget*> labels;
    for (QFormLayout* form : {source_layout, picture_layout, audio_layout}) {
        for (int row = 0; row < form->rowCount(); ++row) {
            // Rows added with an empty label text have no label item, so the null test skips them.
            // Labels here may also be radio buttons or check boxes, which is why the list holds
            // plain QWidget pointers.
            if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget())
                labels.push_back(item->widget());
        }
    }
    // The widest size hint becomes every label's minimum: with hints of 60, 95 and 120, all get
    // 120, and the three separate form layouts share one column width.
    int label_width = 0;
    for (QWidget* label : labels) label_width = std::max(label_width, label->sizeHint().width());
    for (QWidget* label : labels) label->setMinimumWidth(label_width);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(source);
    layout->addWidget(picture);
    layout->addWidget(audio);
    layout->addLayout(links);

    // This pop-up reports every index change, including one made by code, so viewDidLoad has to
    // set it quietly. The other pop-ups use activated, which fires only when the user picks an
    // item, so refilling them from code stores nothing.
    connect(outputMode, &QComboBox::currentIndexChanged, this, &ViewController::userChangedOutputLive);
    // A switch toggles both radio buttons, one off and one on. Acting only on the one turned on
    // runs the handler once per switch.
    connect(showScreen, &QRadioButton::toggled, this, [this](bool on) { if (on) userTunedRadioButtons(); });
    connect(showApplication, &QRadioButton::toggled, this, [this](bool on) { if (on) userTunedRadioButtons(); });
    connect(theScreenChoice, &QComboBox::activated, this, &ViewController::userChangedScreenSelection);
    connect(theApplicationChoice, &QComboBox::activated, this, &ViewController::userChangedApplicationSelection);
    connect(theScalingMode, &QComboBox::activated, this, &ViewController::userChangedScalingMode);
    connect(theBackgroundStyle, &QComboBox::activated, this, &ViewController::userChangedBackgroundMode);
    connect(theFrameRateMode, &QComboBox::activated, this, &ViewController::userChangedFrameRateMode);
    // Unlike activated, toggled also fires when code changes a check box. userTunedRadioButtons
    // and userChangedScalingMode depend on this: they uncheck boxes and leave the settings to
    // these handlers.
    connect(showMouse, &QCheckBox::toggled, this, &ViewController::userChangedShowMouse);
    connect(bigMouse, &QCheckBox::toggled, this, &ViewController::userChangedBigMouse);
    connect(cropWindowCheck, &QCheckBox::toggled, this, &ViewController::userChangedCropOption);
    connect(resetCropButton, &QPushButton::clicked, this, &ViewController::resetCropBoundaries);
    connect(prescaleCheck, &QCheckBox::toggled, this, &ViewController::userChangedPreScaleOption);
    connect(autoRefreshCheck, &QCheckBox::toggled, this, &ViewController::userChangedRefreshSelection);
    connect(audioInputCheck, &QCheckBox::toggled, this, &ViewController::userChangedAudioInputOption);
    connect(allChannelsCheck, &QCheckBox::toggled, this, &ViewController::userChangedAllChannelsOption);
    connect(muteCheck, &QCheckBox::toggled, this, &ViewController::userChangedMuteOption);
    connect(mInputDevices, &QComboBox::activated, this, &ViewController::inputDeviceSelected);
    connect(mOutputDevices, &QComboBox::activated, this, &ViewController::outputDeviceSelected);
    connect(getAudioOutButton, &QPushButton::clicked, this, [this] { openLink(Link::GetAudioOut); });
    connect(pellorLogo, &QPushButton::clicked, this, [this] { openLink(Link::Pellor); });
}

// Must run before viewDidLoad, whose fillDeviceChoices copies the input device table into the
// pop-up.
void ViewController::awakeFromNib() { engine_.audio().listInputDevices(); }

// Labels count from 1 but positions from 0: "Screen 1" is item 0, and item positions are what
// settings_.whichScreen holds.
void ViewController::fillScreenChoice() {
    theScreenChoice->clear();
    const auto& screens = engine_.listScreens();
    for (std::size_t i = 0; i < screens.size(); ++i)
        theScreenChoice->addItem(QStringLiteral("Screen %1").arg(static_cast<int>(i) + 1));
}

// The order of the steps carries dependencies: screens before settings, settings before controls
// and crop frame, hooks before the engine's first application list, and the device choices before
// audio starts.
void ViewController::viewDidLoad() {
    std::printf("RVXlib_version = %s\n", RVXlib_version());
    fillScreenChoice();
    // The screen list must already be filled, because its item count is an argument here.
    loadScreenSettings(settings_, &preferences_, theScreenChoice->count());
    setQuietly(theScreenChoice, &QComboBox::setCurrentIndex, settings_.whichScreen.load());

    setQuietly<QAbstractButton, bool>(muteCheck, &QAbstractButton::setChecked, settings_.muteSound);
    setQuietly<QAbstractButton, bool>(showMouse, &QAbstractButton::setChecked, settings_.showMouse);
    setQuietly<QAbstractButton, bool>(bigMouse, &QAbstractButton::setChecked, settings_.bigMouse);
    setQuietly<QAbstractButton, bool>(cropWindowCheck, &QAbstractButton::setChecked, settings_.cropWindow);
    // The blocked crop check box did not run userChangedCropOption, so its rule is applied by
    // hand: the pointer option is unavailable while cropping.
    showMouse->setEnabled(!settings_.cropWindow);
    setQuietly<QAbstractButton, bool>(prescaleCheck, &QAbstractButton::setChecked, settings_.prescaleIt);
    setQuietly<QAbstractButton, bool>(autoRefreshCheck, &QAbstractButton::setChecked, settings_.autoRefresh);
    setQuietly<QAbstractButton, bool>(audioInputCheck, &QAbstractButton::setChecked, settings_.audioInput);
    setQuietly<QAbstractButton, bool>(allChannelsCheck, &QAbstractButton::setChecked, settings_.allChannels);
    // Only the chosen button is checked; with the stored mode kCaptureScreen that is showScreen,
    // with any other value showApplication.
    setQuietly<QAbstractButton, bool>(settings_.screenOrAppMode == kCaptureScreen ? showScreen : showApplication,
                                      &QAbstractButton::setChecked, true);
    setQuietly(theBackgroundStyle, &QComboBox::setCurrentIndex, settings_.backgroundMode.load());
    setQuietly(theScalingMode, &QComboBox::setCurrentIndex, settings_.scalingMode.load());
    setQuietly(theFrameRateMode, &QComboBox::setCurrentIndex, settings_.theFrameRateMode.load());
    setQuietly(outputMode, &QComboBox::setCurrentIndex, settings_.outputMode.load());
    // Repeats the rule of userChangedOutputLive, which the quiet change above did not run.
    muteCheck->setEnabled(settings_.outputMode != kOutputBlack);
    // The mute box was also set quietly, so the audio side has to be told the stored state here.
    engine_.audio().setMuteSound(settings_.muteSound);

    // Set before the engine loads its application list and starts the display tick, so the
    // receivers are in place when either needs them.
    engine_.setHooks({[this] { loadApplicationMenu(); }, [this](double value) { updateMetering(value); },
                      [this](int count) { updateChannelCount(count); }});
    // The frame reads the crop box from the settings in windowDidLoad, so it is created after they
    // are loaded. The pointer passed is the window to raise, not a Qt parent; the unique_ptr is
    // the frame's owner.
    crop_window_ = std::make_unique<cropWindow>(settings_, this);
    crop_window_->awakeFromNib();
    crop_window_->windowDidLoad();
    // The engine gets a function instead of a rectangle, so each call yields the area of that
    // moment, even in the middle of a drag.
    engine_.setCropAreaSource([this] { return crop_window_->currentArea(); });
    // winId() creates the native window where there is none yet, so both ids exist although
    // neither window has been shown.
    engine_.setOwnWindows({static_cast<std::uint32_t>(winId()), static_cast<std::uint32_t>(crop_window_->winId())});
    engine_.loadApplicationMenu();

    show();
    raise();
    activateWindow();
    engine_.startDisplayLink();

    platform::DesktopNotifier notifier(QStringLiteral("Screenfeed"));
    common::runVersionCheck(common::versionCheckProfile(common::Program::Screenfeed, links_.version_text),
                            common::suiteVersion(), notifier);

    fillDeviceChoices();
    // Does what userChangedAudioInputOption(true) does, since the quietly set check box started
    // nothing. The device pop-ups are filled first and then locked.
    if (settings_.audioInput) {
        setAudioDeviceControlsEnabled(false);
        engine_.startAudioCapture();
    }
    // Shown or hidden here because the crop check box was set without running its handler.
    crop_window_->setVisible(settings_.cropWindow);
}

// Pop-up positions equal table rows, which inputDeviceSelected relies on. The input is found again
// by its stored device id, so it stays selected if its row changes: an id now in row 3 selects
// item 3. The output is remembered by row alone.
void ViewController::fillDeviceChoices() {
    const AudioDeviceTable& inputs = engine_.audio().inputDeviceTable();
    mInputDevices->clear();
    for (int i = 0; i < inputs.count; ++i) mInputDevices->addItem(QString::fromUtf8(inputs.rows[i].name));
    const int chosen = inputs.indexOfId(settings_.audioInputDeviceSIOUID);
    // With a negative result no item is chosen here: the pop-up stays on its first row and the
    // stored id is left alone.
    if (chosen >= 0) mInputDevices->setCurrentIndex(chosen);
    // The help button appears only while no loopback device is present.
    getAudioOutButton->setVisible(!engine_.audio().loopbackDevicePresent());

    const AudioDeviceTable& outputs = engine_.audio().outputDeviceTable();
    mOutputDevices->clear();
    for (int i = 0; i < outputs.count; ++i) mOutputDevices->addItem(QString::fromUtf8(outputs.rows[i].name));
    if (settings_.audioOutputDevice < outputs.count) mOutputDevices->setCurrentIndex(settings_.audioOutputDevice);
}

// Called with false while audio is captured, so the devices and the channel option cannot be
// changed from the window during capture. Mute is left out and stays usable.
void ViewController::setAudioDeviceControlsEnabled(bool enabled) {
    mInputDevices->setEnabled(enabled);
    mOutputDevices->setEnabled(enabled);
    allChannelsCheck->setEnabled(enabled);
}

// Refills the pop-up from the list the engine already holds, in the same order, because the
// position is what goes back to the engine on a choice. The selection is restored from the
// setting: applicationIndex 2 selects the third entry. An empty list leaves the pop-up without a
// selection.
void ViewController::loadApplicationMenu() {
    theApplicationChoice->clear();
    for (const ApplicationEntry& entry : engine_.applications())
        theApplicationChoice->addItem(QString::fromStdString(entry.name));
    setQuietly(theApplicationChoice, &QComboBox::setCurrentIndex, settings_.applicationIndex.load());
}

// The fraction is cut off, so 42.9 shows as 42. QProgressBar ignores values outside its range, and
// the bar then keeps its last level.
void ViewController::updateMetering(double indicator_value) { audioLevel->setValue(static_cast<int>(indicator_value)); }

void ViewController::updateChannelCount(int channel_count) {
    ChannelIndicator->setText(QString::asprintf("%d", channel_count));
}

// Mute can be changed in every output mode except black; its check mark is kept while the box is
// disabled.
void ViewController::userChangedOutputLive(int index) {
    engine_.userChangedOutputLive(index);
    muteCheck->setEnabled(index != kOutputBlack);
}

// The mode is stored before the other controls change. Choosing an application turns cropping and
// the pointer off; going back to the screen does not turn them on again.
void ViewController::userTunedRadioButtons() {
    settings_.screenOrAppMode = showApplication->isChecked() ? kCaptureApplication : kCaptureScreen;
    if (settings_.screenOrAppMode == kCaptureApplication) {
        // If the box was checked, this runs userChangedCropOption(false), which clears the setting
        // and hides the frame. An unchecked box emits nothing, so the pointer boxes are enabled
        // explicitly below.
        cropWindowCheck->setChecked(false);
        showMouse->setChecked(false);
        showMouse->setEnabled(true);
        bigMouse->setEnabled(true);
    }
}

void ViewController::userChangedScreenSelection(int index) { settings_.whichScreen = index; }

void ViewController::userChangedApplicationSelection(int index) { engine_.userChangedApplicationSelection(index); }

// A size other than native excludes the crop area, so it is switched off along with the pointer,
// through the same check box handlers as in userTunedRadioButtons.
void ViewController::userChangedScalingMode(int index) {
    settings_.scalingMode = index;
    if (index != kScalingNative) {
        cropWindowCheck->setChecked(false);
        showMouse->setChecked(false);
        showMouse->setEnabled(true);
        bigMouse->setEnabled(true);
    }
}

void ViewController::userChangedBackgroundMode(int index) { settings_.backgroundMode = index; }

void ViewController::userChangedFrameRateMode(int index) { engine_.userChangedFrameRateMode(index); }

void ViewController::userChangedShowMouse(bool on) { settings_.showMouse = on; }

void ViewController::userChangedBigMouse(bool on) { settings_.bigMouse = on; }

// The frame exists only from viewDidLoad on, hence the null test. The pointer box is disabled but
// keeps its check mark, so settings_.showMouse is not changed here.
void ViewController::userChangedCropOption(bool on) {
    settings_.cropWindow = on;
    if (crop_window_) crop_window_->setVisible(on);
    showMouse->setEnabled(!on);
}

// Works while the frame is hidden too: the stored box and the window's place are reset without
// showing it.
void ViewController::resetCropBoundaries() {
    if (crop_window_) crop_window_->pleaseResetCropBoundaries();
}

void ViewController::userChangedPreScaleOption(bool on) { settings_.prescaleIt = on; }

void ViewController::userChangedRefreshSelection(bool on) { settings_.autoRefresh = on; }

// When turning on, the device controls are locked before capture starts, so the choice stays as it
// was at the start. When turning off, they become available again.
void ViewController::userChangedAudioInputOption(bool on) {
    settings_.audioInput = on;
    setAudioDeviceControlsEnabled(!on);
    if (on) {
        engine_.startAudioCapture();
    } else {
        engine_.stopAudioCapture();
    }
}

void ViewController::userChangedAllChannelsOption(bool on) { settings_.allChannels = on; }

void ViewController::userChangedMuteOption(bool on) { engine_.userChangedMuteOption(on); }

// Stores the device's id, not its row, to match the lookup in fillDeviceChoices. An index of -1 or
// one past the table leaves the setting unchanged.
void ViewController::inputDeviceSelected(int index) {
    const AudioDeviceTable& inputs = engine_.audio().inputDeviceTable();
    if (index >= 0 && index < inputs.count) settings_.audioInputDeviceSIOUID = inputs.rows[index].id;
}

// Stores the row itself, unlike the input; fillDeviceChoices checks it against the table's size
// before selecting it.
void ViewController::outputDeviceSelected(int index) { settings_.audioOutputDevice = index; }

void ViewController::openLink(Link link) { platform::openUrl(QString::fromStdString(links_.address(link))); }

}  // namespace screenfeed
