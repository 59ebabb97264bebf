#include "ui/ViewController.h"

#include <RVXlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <cstdio>

#include "common/clock.h"
#include "common/preferences.h"
#include "common/program_identity.h"
#include "common/version_check.h"
#include "core/direct_audio.h"
#include "core/discovery.h"
#include "core/fixed_text.h"
#include "core/level_meters.h"
#include "core/monitor_settings.h"
#include "core/receiver_session.h"
#include "core/reception_state.h"
#include "core/rvx_command.h"
#include "core/selection_state.h"
#include "core/source_selection.h"
#include "core/stream_info.h"
#include "core/stream_reconstructor.h"
#include "platform/desktop_links.h"
#include "platform/desktop_notifier.h"
#include "platform/main_thread.h"
#include "ui/DrawerController.h"
#include "ui/LevelMeter.h"
#include "ui/PreviewView.h"
#include "ui/SourceMenu.h"
#include "ui/banner_view.h"
#include "ui/metadataView.h"
#include "ui/monitorPrefsWindow.h"

namespace feedviewer {
namespace {

// The control panel under the picture.
constexpr int kControlPanelHeight = 85;

constexpr const char* kCloudAddress = "https://rvx-tools.org/cloud/";
constexpr const char* kProtocolAddress = "https://rvx-tools.org/protocol/";
constexpr const char* kUserManualAddress = "https://rvx-tools.org/feedviewer/manual/";
constexpr const char* kCompressedEditionAddress = "https://rvx-tools.org/protocol/qs/";
constexpr const char* kProtocolOwnerAddress = "https://rvx-tools.org/";

// A text dialog shown as a sheet on the window: message, a 350 x 80 text field, two buttons.
// Returns 1000 for the first button, 1001 for the second, 0 when dismissed.
int runTextSheet(QWidget* window, const QString& message, const QString& first, const QString& second,
                 QString& text) {
    QDialog sheet(window);
    sheet.setWindowTitle("Feedviewer");
    sheet.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&sheet);
    layout->addWidget(new QLabel(message, &sheet));
    auto* field = new QPlainTextEdit(text, &sheet);
    field->setObjectName("sheetText");
    field->setFixedSize(350, 80);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&sheet);
    QPushButton* firstButton = buttons->addButton(first, QDialogButtonBox::AcceptRole);
    QPushButton* secondButton = buttons->addButton(second, QDialogButtonBox::RejectRole);
    firstButton->setDefault(true);
    QObject::connect(firstButton, &QPushButton::clicked, &sheet, [&sheet] { sheet.done(1000); });
    QObject::connect(secondButton, &QPushButton::clicked, &sheet, [&sheet] { sheet.done(1001); });
    layout->addWidget(buttons);
    field->setFocus();
    // Escape or closing the sheet gives 0: neither button was pressed.
    const int result = sheet.exec();
    text = field->toPlainText();
    return result;
}

void setSwitch(std::atomic<int>& flag, bool on) { flag = on ? 1 : 0; }

}  // namespace

ViewController::ViewController(common::Preferences& preferences, QString resources_directory)
    : preferences_(preferences), resourcesDirectory_(std::move(resources_directory)) {
    setWindowTitle("Feedviewer");
    setObjectName("mainWindow");
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    theImage_ = new PreviewView(displayCache(), receptionState(), central);
    theImage_->setObjectName("theImage");
    layout->addWidget(theImage_, 1);
    controlPanelView_ = buildControlPanel();
    layout->addWidget(controlPanelView_);
    setCentralWidget(central);
    drawer_ = new DrawerController(this);
    metadataView_ = new metadataView(this);
    prefsWindow_ = new monitorPrefsWindow([this] { saveSettingsNow(); }, this);
    buildMenus();
    resize(960, 540 + menuBar()->sizeHint().height() + controlPanelView_->height());
}

ViewController::~ViewController() {
    if (displayLink_) displayLink_->stop();
    detachDiscoveryEvents();
    displayCache().events = nullptr;
}

QWidget* ViewController::buildControlPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("controlPanelView");
    panel->setFixedHeight(kControlPanelHeight);
    panel->setAutoFillBackground(true);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    auto* sourceLabel = new QLabel("Source:", panel);
    sourceLabel->setObjectName("sourceLabel");
    theSourceMenu_ = new SourceMenu([](bool open) { selectionState().menuOpen = open ? 1 : 0; }, panel);
    theSourceMenu_->setObjectName("theSourceMenu");
    theSourceMenu_->setMinimumWidth(320);
    theSourceMenu_->setPlaceholderText("No source chosen");
    connect(theSourceMenu_, qOverload<int>(&QComboBox::activated), this, &ViewController::selectSource);
    srcFilterButton_ = new QPushButton("SRC", panel);
    srcFilterButton_->setObjectName("srcFilterButton");
    srcFilterButton_->setToolTip("Filter the source list");
    srcFilterButton_->setFixedWidth(52);
    connect(srcFilterButton_, &QPushButton::clicked, this, &ViewController::userSelectedSourceFilter);
    accessButton_ = new QPushButton("Access…", panel);
    accessButton_->setObjectName("accessButton");
    accessButton_->setToolTip("Edit the RVX network configuration in Linkconfig");
    connect(accessButton_, &QPushButton::clicked, this, &ViewController::userSelectedRVXAccess);
    rvxWebInterface_ = new QPushButton("Web", panel);
    rvxWebInterface_->setObjectName("rvxWebInterface");
    rvxWebInterface_->setToolTip("Open the source's web page");
    rvxWebInterface_->hide();
    connect(rvxWebInterface_, &QPushButton::clicked, this, &ViewController::userSelectedWebInterfaceAccess);
    showSettingsButton_ = new QPushButton("Settings", panel);
    showSettingsButton_->setObjectName("showSettingsButton");
    showSettingsButton_->hide();
    kvmIcon_ = new QLabel("KVM", panel);
    kvmIcon_->setObjectName("kvmIcon");
    kvmIcon_->setToolTip("The source accepts mouse and keyboard control");
    kvmIcon_->setStyleSheet("QLabel { border: 1px solid palette(mid); border-radius: 3px; padding: 1px 4px; }");
    kvmIcon_->hide();

    lowBandwidth_ = new QCheckBox("Low Bandwidth", panel);
    lowBandwidth_->setObjectName("lowBandwidth");
    connect(lowBandwidth_, &QCheckBox::clicked, this, [this](bool on) {
        lowBandwidthMenu_->setChecked(on);
        lowBandwidthSwitched();
    });
    audioMute_ = new QCheckBox("Mute", panel);
    audioMute_->setObjectName("audioMute");
    connect(audioMute_, &QCheckBox::clicked, this, [this](bool on) {
        audioMuteMenu_->setChecked(on);
        audioMuteSwitched();
    });
    lowLatency_ = new QCheckBox("Low Latency", panel);
    lowLatency_->setObjectName("lowLatency");
    connect(lowLatency_, &QCheckBox::clicked, this, [this](bool) { lowLatencySwitched(); });

    frameRateIndicator_ = new QLabel(panel);
    frameRateIndicator_->setObjectName("frameRateIndicator");
    frameRateIndicator_->setMinimumWidth(90);
    timecodeIndicator_ = new QLabel("--:--:--:--", panel);
    timecodeIndicator_->setObjectName("timecodeIndicator");
    QFont mono("DejaVu Sans Mono");
    mono.setStyleHint(QFont::Monospace);
    timecodeIndicator_->setFont(mono);
    imageSizeIndicator_ = new QLabel(panel);
    imageSizeIndicator_->setObjectName("imageSizeIndicator");
    imageSizeIndicator_->setMinimumWidth(90);
    dftcswitch_ = new QComboBox(panel);
    dftcswitch_->setObjectName("dftcswitch");
    dftcswitch_->addItems({"Time of day", "Drop frame 29.97", "Drop frame by rate"});
    dftcswitch_->setToolTip("Timecode counting");
    connect(dftcswitch_, qOverload<int>(&QComboBox::activated), this, &ViewController::dropFrameTCSwitched);
    for (QWidget* w : std::initializer_list<QWidget*>{frameRateIndicator_, timecodeIndicator_, imageSizeIndicator_, dftcswitch_})
        w->hide();

    auto* meters = new QHBoxLayout;
    meters->setSpacing(3);
    for (int i = 0; i < kMeterCount; ++i) {
        levelMeters_[static_cast<std::size_t>(i)] = new LevelMeter(panel);
        levelMeters_[static_cast<std::size_t>(i)]->setObjectName(QString("levelmeter%1").arg(i + 1));
        levelMeters_[static_cast<std::size_t>(i)]->setToolTip(QString("Channel %1").arg(i + 1));
        meters->addWidget(levelMeters_[static_cast<std::size_t>(i)]);
    }

    webPanel_ = createBannerView(QString::fromStdString(monitorSettings().bannerAddress).isEmpty()
                                     ? QString()
                                     : QString::fromStdString(monitorSettings().bannerAddress) +
                                           QString("?cache=%1").arg(common::wallClockMs() & 0x7fffffff),
                                 panel);
    webPanel_->setObjectName("webPanel");
    webPanel_->setFixedSize(240, 70);

    auto* top = new QHBoxLayout;
    top->addWidget(sourceLabel);
    top->addWidget(theSourceMenu_, 1);
    top->addWidget(srcFilterButton_);
    top->addWidget(rvxWebInterface_);
    top->addWidget(showSettingsButton_);
    top->addWidget(kvmIcon_);
    top->addWidget(accessButton_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lowBandwidth_);
    bottom->addWidget(audioMute_);
    bottom->addWidget(lowLatency_);
    bottom->addSpacing(12);
    bottom->addWidget(frameRateIndicator_);
    bottom->addWidget(imageSizeIndicator_);
    bottom->addWidget(timecodeIndicator_);
    bottom->addWidget(dftcswitch_);
    bottom->addStretch(1);
    grid->addLayout(top, 0, 0);
    grid->addLayout(bottom, 1, 0);
    grid->addLayout(meters, 0, 1, 2, 1);
    grid->addWidget(webPanel_, 0, 2, 2, 1);
    return panel;
}

QAction* ViewController::addToggle(QMenu* menu, const QString& title, void (ViewController::*slot)(), bool checked) {
    QAction* action = menu->addAction(title);
    action->setCheckable(true);
    action->setChecked(checked);
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void ViewController::buildMenus() {
    const MonitorSettings& settings = monitorSettings();
    QMenu* file = menuBar()->addMenu("&Feedviewer");
    file->addAction("Preferences…", QKeySequence("Ctrl+,"), this, &ViewController::openThePreferences);
    file->addAction("Copy URL for Stream", QKeySequence("Ctrl+Shift+C"), this, &ViewController::copyURLForStream);
    file->addSeparator();
    file->addAction("Quit Feedviewer", QKeySequence::Quit, qApp, &QApplication::closeAllWindows);

    QMenu* source = menuBar()->addMenu("&Source");
    source->addAction("Filter Sources…", this, &ViewController::userSelectedSourceFilter);
    source->addAction("Network Access (Linkconfig)…", this, &ViewController::userSelectedRVXAccess);
    source->addAction("Open Device Web Page", this, &ViewController::openDeviceWebInterfaceSelected);

    QMenu* stream = menuBar()->addMenu("S&tream");
    lowBandwidthMenu_ = addToggle(stream, "Low Bandwidth", &ViewController::lowBandwidthSwitched, false);
    addToggle(stream, "Enable Fields", &ViewController::enableFields, false);
    lowLatencyMenu_ = addToggle(stream, "Low Latency", &ViewController::lowLatencySwitched, true);
    audioMuteMenu_ = addToggle(stream, "Mute Audio", &ViewController::audioMuteSwitched, false);
    addToggle(stream, "Use Source Timestamps", &ViewController::useTimeStampsSwitched, false);
    stream->addSeparator();
    QAction* program = addToggle(stream, "Tally: Program", &ViewController::tallyProgramSwitch, settings.tallyProgram != 0);
    program->setObjectName("tallyProgramMenu");
    QAction* preview = addToggle(stream, "Tally: Preview", &ViewController::tallyPreviewSwitch, settings.tallyPreview != 0);
    preview->setObjectName("tallyPreviewMenu");
    stream->addSeparator();
    stream->addAction("Request Key Frame", this, &ViewController::userSelectedRequestKeyFrame);
    stream->addAction("Send Custom Metadata…", this, &ViewController::userSelectedCustomMetadata);
    stream->addAction("Stream Information…", QKeySequence("Ctrl+I"), this, &ViewController::showStreamData);

    QMenu* view = menuBar()->addMenu("&View");
    view->addAction("Show Timecode", QKeySequence("Ctrl+T"), this, &ViewController::enableTimecode);
    view->addAction("Show Frame Rate and Size", QKeySequence("Ctrl+R"), this, &ViewController::enableFrameRate);
    addToggle(view, "Force 16:9", &ViewController::force16x9, false);
    view->addSeparator();
    fullScreenMenu_ = view->addAction("Full Screen", this, &ViewController::toggleFullScreen);
    // The desktop's own full-screen key where it names one, and F11 always: without a desktop
    // theme the standard key is empty.
    QList<QKeySequence> fullScreenKeys = QKeySequence::keyBindings(QKeySequence::FullScreen);
    if (!fullScreenKeys.contains(QKeySequence(Qt::Key_F11))) fullScreenKeys.prepend(QKeySequence(Qt::Key_F11));
    fullScreenMenu_->setShortcuts(fullScreenKeys);
    view->addAction("Stream Drawer", QKeySequence("Ctrl+D"), drawer_, &DrawerController::toggleLeftDrawer);

    QMenu* metadata = menuBar()->addMenu("&Metadata");
    metadata->addAction("Metadata Viewer", QKeySequence("Ctrl+M"), this, &ViewController::userSelectedMetadataViewer);
    metadata->addAction("Clear Metadata Viewer", this, &ViewController::userSelectedClearMetadataViewer);
    metadata->addAction("Show Frame Metadata", this, &ViewController::userSelectedFrameMetadataOn);

    QMenu* camera = menuBar()->addMenu("&Camera");
    addToggle(camera, "Absolute PTZ Mode", &ViewController::absolutePTZSwitch, settings.absolutePTZMode != 0)
        ->setObjectName("useAbsoluteMenu");
    addToggle(camera, "Flip Pan", &ViewController::flipXSwitch, settings.ptzFlipX != 0)->setObjectName("flipXMenu");
    addToggle(camera, "Flip Tilt", &ViewController::flipYSwitch, settings.ptzFlipY != 0)->setObjectName("flipYMenu");

    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction("RVX Cloud", this, [] { platform::openUrl(kCloudAddress); });
    help->addAction("About the RVX Protocol", this, [] { platform::openUrl(kProtocolAddress); });
    help->addAction("Feedviewer User Manual", this, [] { platform::openUrl(kUserManualAddress); });
    help->addAction("RVX QS (Compressed Edition)", this, [] { platform::openUrl(kCompressedEditionAddress); });
    help->addAction("RVX Web Site", this, [] { platform::openUrl(kProtocolOwnerAddress); });

    // Discovery holds the list still while any menu is open.
    for (QMenu* menu : {file, source, stream, view, metadata, camera, help}) {
        connect(menu, &QMenu::aboutToShow, this, [] { selectionState().menuOpen = 1; });
        connect(menu, &QMenu::aboutToHide, this, [] { selectionState().menuOpen = 0; });
    }
}

void ViewController::viewDidLoad() {
    displayCache().events = this;
    audio_ = std::make_unique<DirectAudio>(receptionState());
    setSessionHooks({this, audio_.get(), {}});
    if (!monitorSettings().theRVXSourceListFilter.empty()) makeTheFilterRed();
    applyRecordPathRule(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).toStdString());

    displayLink_ = std::make_unique<platform::DisplayLink>(platform::displayRefreshRate(),
                                                           [this](std::int64_t) { displayTick(); });
    displayLink_->start();

    startDiscoveryThread(*this, monitorSettings().theRVXAccessList);
    platform::DesktopNotifier notifier("Feedviewer");
    common::runVersionCheck(common::versionCheckProfile(common::Program::Feedviewer, monitorSettings().versionCheckAddress),
                            common::suiteVersion(), notifier);

    showScreenBackground();
    lowLatency_->setChecked(receptionState().lowLatencyOn != 0);
    receptionState().reconstructionOn = receptionState().lowLatencyOn != 0 ? 0 : 1;
    std::printf("RVXlib_version = %s\n", RVXlib_version());
    if (receptionState().metadataViewerOpen != 0) metadataView_->show();
}

void ViewController::displayTick() {
    if (receptionState().lowLatencyOn == 0) pickReconstructedFrame();
    presentNewPicture();
}

void ViewController::pictureCached() {
    if (receptionState().lowLatencyOn != 0) presentNewPicture();
}

void ViewController::presentNewPicture() {
    DisplayCache& cache = displayCache();
    const auto refresh_100ns = static_cast<std::int64_t>(1e7 / displayLink_->refreshRate());
    if (!cache.displayBuffer || !takeNewPicture(cache, common::hostClock100ns(), refresh_100ns)) return;
    theImage_->prepareFrame();
    // At most one repaint request waits on the main thread, however slowly it runs.
    if (!refreshPosted_.exchange(true)) platform::postToMainThread([this] { refreshDisplay(); });
}

void ViewController::refreshDisplay() {
    refreshPosted_ = false;
    theImage_->update();
}

// ---- source selection ----

void ViewController::updateSources() {
    platform::postToMainThread([this] { rebuildSourceMenu(); });
}

void ViewController::rebuildSourceMenu() {
    const SourceMenuPlan plan = rebuildSourceSelection(monitorSettings().theRVXSourceListFilter);
    theSourceMenu_->clear();
    for (const SourceMenuItem& item : plan.items) theSourceMenu_->addItem(QString::fromStdString(item.title), item.tag);
    theSourceMenu_->setCurrentIndex(-1);
    if (plan.matchIndex >= 0) showSelectedItem(plan.matchIndex);
    showSourceInTitle();
}

void ViewController::showSourceInTitle() {
    const std::string name = selectionState().currentSourceName();
    setWindowTitle(name.empty() ? QString("Feedviewer") : QString("Feedviewer - %1").arg(QString::fromStdString(name)));
}

void ViewController::showSelectedItem(int source_index) {
    theSourceMenu_->setCurrentIndex(theSourceMenu_->findData(source_index));
}

void ViewController::selectSource(int menu_index) {
    kvmIcon_->hide();
    SelectionState& selection = selectionState();
    waitWhileListBusy(selection);
    const int tag = theSourceMenu_->itemData(menu_index).toInt();
    selection.selectedIndex = tag;
    const SourceList list = selection.list();
    if (tag >= 0 && static_cast<std::size_t>(tag) < list.size())
        selection.setCurrentSourceName(list[static_cast<std::size_t>(tag)].name);
    receptionState().setWebControlAddress("");
    std::printf("selected source = %s\n", selection.currentSourceName().c_str());
    rvxWebInterface_->hide();
    showSettingsButton_->hide();
    showSourceInTitle();
    sessionSwitch();
}

void ViewController::userSelectedSourceFilter() {
    QString text = QString::fromStdString(monitorSettings().theRVXSourceListFilter);
    const int code = runTextSheet(this, "Enter Filter for RVX Source List", "OK", "Clear", text);
    filterDidEnd(code, text);
}

void ViewController::filterDidEnd(int return_code, const QString& text) {
    MonitorSettings& settings = monitorSettings();
    if (return_code == 1000) {
        settings.theRVXSourceListFilter = cutToField(text.toStdString(), kSourceFilterSize);
        selectionState().lastListHash = -1;
        rebuildSourceMenu();
        makeTheFilterRed();
    } else if (return_code == 1001) {
        settings.theRVXSourceListFilter.clear();
        selectionState().lastListHash = -1;
        srcFilterButton_->setStyleSheet("QPushButton { color: black; }");
        rebuildSourceMenu();
    }
}

void ViewController::makeTheFilterRed() { srcFilterButton_->setStyleSheet("QPushButton { color: red; }"); }

void ViewController::attemptToOpenRVXStream(const QString& text) {
    const RvxCommand command = parseRvxCommand(text.toStdString());
    if (command.kind != RvxCommandKind::Name) return;
    SelectionState& selection = selectionState();
    waitWhileListBusy(selection);
    const SourceList list = selection.list();
    const int index = findSourceIndexIgnoringCase(list, command.argument);
    if (index < 0) {
        // A command that arrives before any source was chosen (a start with a URL) waits for
        // its source to appear: the menu rebuild connects to the remembered name.
        if (selection.currentSourceName().empty() && sessionControl().sessionRequested == 0)
            selection.setCurrentSourceName(command.argument);
        return;
    }
    selection.selectedIndex = index;
    selection.setCurrentSourceName(list[static_cast<std::size_t>(index)].name);
    showSelectedItem(index);
    showSourceInTitle();
    sessionSwitch();
}

void ViewController::copyURLForStream() {
    SelectionState& selection = selectionState();
    if (sessionControl().receiverActive == 0 || selection.listFetched == 0) return;
    waitWhileListBusy(selection);
    const SourceList list = selection.list();
    const int index = selection.selectedIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return;
    QApplication::clipboard()->setText(
        QString::fromStdString(rvxCommandForSource(list[static_cast<std::size_t>(index)].name)));
}

// ---- reception switches ----

void ViewController::lowBandwidthSwitched() {
    setSwitch(receptionState().lowBandwidthOn, lowBandwidthMenu_->isChecked());
    lowBandwidth_->setChecked(lowBandwidthMenu_->isChecked());
    SelectionState& selection = selectionState();
    const int tag = theSourceMenu_->currentIndex() >= 0 ? theSourceMenu_->currentData().toInt() : -1;
    selection.selectedIndex = tag;
    const SourceList list = selection.list();
    if (tag >= 0 && static_cast<std::size_t>(tag) < list.size()) {
        selection.setCurrentSourceName(list[static_cast<std::size_t>(tag)].name);
        sessionSwitch();
    }
}

void ViewController::enableFields() {
    receptionState().fieldsEnabled = receptionState().fieldsEnabled != 0 ? 0 : 1;
    if (selectionState().selectedIndex >= 0) sessionSwitch();
}

void ViewController::lowLatencySwitched() {
    ReceptionState& reception = receptionState();
    reception.lowLatencyOn = reception.lowLatencyOn != 0 ? 0 : 1;
    reception.reconstructionOn = reception.lowLatencyOn != 0 ? 0 : 1;
    lowLatency_->setChecked(reception.lowLatencyOn != 0);
    lowLatencyMenu_->setChecked(reception.lowLatencyOn != 0);
    if (selectionState().selectedIndex >= 0) sessionSwitch();
}

void ViewController::audioMuteSwitched() {
    ReceptionState& reception = receptionState();
    const bool muted = audioMuteMenu_->isChecked();
    audioMute_->setChecked(muted);
    setSwitch(reception.audioMuted, muted);
    SelectionState& selection = selectionState();
    if (muted || reception.lowLatencyOn != 0 || selection.listFetched == 0) return;
    const int tag = theSourceMenu_->currentIndex() >= 0 ? theSourceMenu_->currentData().toInt() : -1;
    selection.selectedIndex = tag;
    const SourceList list = selection.list();
    if (tag >= 0 && static_cast<std::size_t>(tag) < list.size())
        selection.setCurrentSourceName(list[static_cast<std::size_t>(tag)].name);
    sessionSwitch();
}

void ViewController::useTimeStampsSwitched() {
    receptionState().useSourceTimestamps = receptionState().useSourceTimestamps != 0 ? 0 : 1;
}

void ViewController::force16x9() {
    receptionState().force16x9On = receptionState().force16x9On != 0 ? 0 : 1;
    if (selectionState().selectedIndex >= 0) sessionSwitch();
}

void ViewController::tallyProgramSwitch() { monitorSettings().tallyProgram = monitorSettings().tallyProgram != 0 ? 0 : 1; }
void ViewController::tallyPreviewSwitch() { monitorSettings().tallyPreview = monitorSettings().tallyPreview != 0 ? 0 : 1; }
void ViewController::absolutePTZSwitch() { monitorSettings().absolutePTZMode = monitorSettings().absolutePTZMode != 0 ? 0 : 1; }
void ViewController::flipXSwitch() { monitorSettings().ptzFlipX = monitorSettings().ptzFlipX != 0 ? 0 : 1; }
void ViewController::flipYSwitch() { monitorSettings().ptzFlipY = monitorSettings().ptzFlipY != 0 ? 0 : 1; }

// ---- metadata ----

void ViewController::userSelectedMetadataViewer() {
    receptionState().metadataViewerOpen = 1;
    metadataView_->show();
    metadataView_->raise();
}

void ViewController::userSelectedClearMetadataViewer() {
    platform::postToMainThread([this] { metadataView_->clearMyTextView(); });
}

void ViewController::userSelectedFrameMetadataOn() { receptionState().frameMetadataOn = 1; }

void ViewController::userSelectedCustomMetadata() {
    ReceptionState& reception = receptionState();
    QString text = QString::fromStdString(reception.customMetadataText);
    if (runTextSheet(this, "Enter Custom Metadata XML to send", "OK", "Cancel", text) != 1000) return;
    reception.customMetadataText = cutToField(text.toStdString(), kCustomMetadataSize);
    sendCustomMetadata(reception.customMetadataText);
}

// Key frames are not requested from the source: every picture on this SDK's links stands alone.
void ViewController::userSelectedRequestKeyFrame() {}

// ---- timecode and stream information ----

void ViewController::enableTimecode() {
    receptionState().displayTimecodeOn = 1;
    timecodeIndicator_->show();
    dftcswitch_->show();
}

void ViewController::enableFrameRate() {
    receptionState().displayFrameRateOn = 1;
    frameRateIndicator_->show();
    imageSizeIndicator_->show();
}

void ViewController::dropFrameTCSwitched(int index) {
    receptionState().dropFrameTimecode = index;
    std::printf("DF TC = %d\n", index);
}

void ViewController::showStreamData() {
    QMessageBox box(QMessageBox::Information, "Feedviewer", "Stream Information", QMessageBox::Ok, this);
    box.setInformativeText(QString::fromStdString(streamSummaryText(streamInfo())));
    box.exec();
}

// ---- links ----

void ViewController::userSelectedRVXAccess() {
    if (!platform::launchProgram("linkconfig")) std::fprintf(stderr, "feedviewer: Linkconfig could not be started\n");
    warnRVXAccess();
}

void ViewController::warnRVXAccess() {
    auto* box = new QMessageBox(QMessageBox::Warning, "Feedviewer", "Linkconfig", QMessageBox::Ok, this);
    box->setObjectName("accessWarning");
    box->setInformativeText("After making changes in Linkconfig, restart RVX Applications");
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ViewController::userSelectedWebInterfaceAccess() {
    const std::string address = receptionState().webControlAddress();
    if (!address.empty()) platform::openUrl(QString::fromStdString(address));
}

void ViewController::openDeviceWebInterfaceSelected() { userSelectedWebInterfaceAccess(); }

void ViewController::openThePreferences() { prefsWindow_->showMe(); }

void ViewController::saveSettingsNow() {
    if (!saveSettings(preferences_)) std::fprintf(stderr, "feedviewer: the settings could not be saved\n");
}

// ---- posted by the workers ----

void ViewController::setFrameRate(int frames) {
    platform::postToMainThread([this, frames] {
        const StreamInfo& info = streamInfo();
        frameRateIndicator_->setText(QString::fromStdString(frameRateText(frames, info.hdr != 0)));
        imageSizeIndicator_->setText(QString::fromStdString(imageSizeText(info.videoWidth, info.videoHeight)));
    });
}

void ViewController::setTimeCode(const std::string& label) {
    platform::postToMainThread([this, text = QString::fromStdString(label)] { timecodeIndicator_->setText(text); });
}

void ViewController::showWebInterfaceSelector() {
    platform::postToMainThread([this] {
        if (!inFullScreen_) rvxWebInterface_->show();
    });
}

void ViewController::hideWebInterfaceSelector() {
    platform::postToMainThread([this] { rvxWebInterface_->hide(); });
}

void ViewController::hideSettingsButton() {
    platform::postToMainThread([this] { showSettingsButton_->hide(); });
}

// The camera-control window attaches here; the source's offer is kept in ReceptionState::ptzSupported.
void ViewController::openPTZWindow() {}

void ViewController::showKVMIcon() {
    platform::postToMainThread([this] { kvmIcon_->show(); });
}

void ViewController::appendToMetadataViewer(const std::string& line) {
    platform::postToMainThread([this, text = QString::fromStdString(line)] { metadataView_->appendToMyTextView(text); });
}

void ViewController::meterDrawing() {
    platform::postToMainThread([this] {
        feedviewer::meterDrawing(levelMeters(), [this](int i, float level) { levelMeters_[static_cast<std::size_t>(i)]->setLevel(level); });
    });
}

// The still-capture controls attach here: a session that ends stops their recording.
void ViewController::disableRecording() {}

void ViewController::resetLayerAspect() {
    platform::postToMainThread([this] { theImage_->resetLayerAspect(); });
}

void ViewController::showScreenBackground() {
    platform::postToMainThread([this] { theImage_->setScreenBackgroundShown(true); });
}

void ViewController::hideScreenBackground() {
    platform::postToMainThread([this] { theImage_->setScreenBackgroundShown(false); });
}

// ---- window ----

void ViewController::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (inFullScreen_ || adjustingHeight_ || isMaximized()) return;
    // Keep a 16:9 picture: the height follows the width, the top edge stays. The children are
    // not laid out yet, so the chrome is taken from the fixed parts.
    const int pictureWidth = width() - (drawer_->isVisible() ? drawer_->width() : 0);
    const int chrome = menuBar()->sizeHint().height() + controlPanelView_->height();
    const int wanted = static_cast<int>(pictureWidth * 0.5625 + 0.5) + chrome;
    if (std::abs(wanted - height()) > 1) {
        adjustingHeight_ = true;
        resize(width(), wanted);
        adjustingHeight_ = false;
    }
}

void ViewController::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    if (isFullScreen() && !inFullScreen_)
        windowDidEnterFullScreen();
    else if (!isFullScreen() && inFullScreen_)
        windowDidExitFullScreen();
}

void ViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        toggleFullScreen();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void ViewController::toggleFullScreen() {
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void ViewController::windowDidEnterFullScreen() {
    inFullScreen_ = true;
    controlPanelView_->hide();
    menuBar()->hide();
    drawer_->closeLeftDrawer();
    displayCache().newFrameReady = 1;
}

void ViewController::windowDidExitFullScreen() {
    inFullScreen_ = false;
    controlPanelView_->show();
    menuBar()->show();
    rvxWebInterface_->setVisible(!receptionState().webControlAddress().empty());
    displayCache().newFrameReady = 1;
}

}  // namespace feedviewer
