/*
 * Runs the main window and joins it to the Monitor that does the receiving. The constructor builds
 * the widgets; viewDidLoad then connects the monitor's callbacks, starts the display link and
 * begins discovery, and the destructor stops the link and ends the sessions before the widgets go.
 * User actions change the monitor's state directly and, where reception depends on it, switch the
 * session. Reports from workers come back through post(), which queues them for the main thread,
 * while pictures are converted on the calling thread and only their repaint is queued.
 */
#include "ui/ViewController.h"

#include <RVXlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "common/clock.h"
#include "common/preferences.h"
#include "common/program_identity.h"
#include "common/version_check.h"
#include "core/Monitor.h"
#include "core/direct_audio.h"
#include "core/fixed_text.h"
#include "core/rvx_command.h"
#include "core/still_files.h"
#include "platform/desktop_links.h"
#include "platform/desktop_notifier.h"
#include "ui/ControlStrip.h"
#include "ui/DrawerController.h"
#include "ui/MeterBank.h"
#include "ui/PTZWindow.h"
#include "ui/PreviewView.h"
#include "ui/SignalOverlay.h"
#include "ui/SourceMenu.h"
#include "ui/banner_view.h"
#include "ui/metadataView.h"
#include "ui/monitorPrefsWindow.h"

namespace feedviewer {
namespace {

constexpr const char* kCloudAddress = "https://rvx-tools.org/cloud/";
constexpr const char* kProtocolAddress = "https://rvx-tools.org/protocol/";
constexpr const char* kUserManualAddress = "https://rvx-tools.org/feedviewer/manual/";
constexpr const char* kCompressedEditionAddress = "https://rvx-tools.org/protocol/qs/";
constexpr const char* kProtocolOwnerAddress = "https://rvx-tools.org/";

// A text field of a sheet in which Return confirms, as the sheet's first button does; the text
// stays on one line.
class SingleLineField final : public QPlainTextEdit {
public:
    SingleLineField(const QString& text, QDialog* sheet) : QPlainTextEdit(text, sheet), sheet_(sheet) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Caught before the base class sees it, since QPlainTextEdit would insert a line break.
        // The result equals that of the first button.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            sheet_->done(1000);
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    QDialog* sheet_;
};

enum class SheetText { SingleLine, Lines };

// A text dialog shown as a sheet on the window: message, a 350 x 80 text field, two buttons.
// Returns 1000 for the first button (or Return in a single-line field), 1001 for the second, 0
// when dismissed.
int runTextSheet(QWidget* window, const QString& message, const QString& first, const QString& second,
                 QString& text, SheetText kind) {
    // exec() below runs its own event loop, so posted work, such as a rebuild of the source list,
    // still runs while the sheet is open. Callers must not rely on the window's state being
    // unchanged when this returns.
    QDialog sheet(window);
    sheet.setWindowTitle("Feedviewer");
    sheet.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&sheet);
    layout->addWidget(new QLabel(message, &sheet));
    QPlainTextEdit* field =
        kind == SheetText::SingleLine ? new SingleLineField(text, &sheet) : new QPlainTextEdit(text, &sheet);
    field->setObjectName("sheetText");
    field->setFixedSize(350, 80);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&sheet);
    QPushButton* firstButton = buttons->addButton(first, QDialogButtonBox::AcceptRole);
    QPushButton* secondButton = buttons->addButton(second, QDialogButtonBox::RejectRole);
    firstButton->setDefault(true);
    // The results come from these two click handlers alone; the button box's own accepted and
    // rejected signals are not connected, so the roles affect just the placing of the buttons.
    QObject::connect(firstButton, &QPushButton::clicked, &sheet, [&sheet] { sheet.done(1000); });
    QObject::connect(secondButton, &QPushButton::clicked, &sheet, [&sheet] { sheet.done(1001); });
    layout->addWidget(buttons);
    field->setFocus();
    // Escape or closing the sheet gives 0: neither button was pressed.
    const int result = sheet.exec();
    // The edited text is handed back whatever the result, so a caller has to check the code before
    // using it.
    text = field->toPlainText();
    return result;
}

void setSwitch(std::atomic<int>& flag, bool on) { flag = on ? 1 : 0; }

// How often the picture checks that frames still come.
constexpr int kSignalWatch_ms = 100;

}  // namespace

// Builds the widgets without starting any work; viewDidLoad does that. Order matters at the end:
// buildMenus connects an action to drawer_, so the drawer must exist, and the final resize
// measures the menu bar and strip, so both must be in place. A width of 960 gives the picture 540
// lines at 16:9.
ViewController::ViewController(Monitor& monitor, common::Preferences& preferences, QString resources_directory)
    : monitor_(monitor), preferences_(preferences), resourcesDirectory_(std::move(resources_directory)) {
    setWindowTitle("Feedviewer");
    setObjectName("mainWindow");
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    theImage_ = new PreviewView(monitor_.display, monitor_.reception, central);
    theImage_->setObjectName("theImage");
    layout->addWidget(theImage_, 1);
    const std::string& banner = monitor_.settings.bannerAddress;
    // The number added to the banner's address comes from the clock, cut to 31 bits, so that a
    // later start asks for a different address and a cached copy does not answer. An empty setting
    // stays an empty address.
    strip_ = new ControlStrip(new SourceMenu([this](bool open) { monitor_.selection.menuOpen = open ? 1 : 0; }),
                              createBannerView(banner.empty() ? QString()
                                                              : QString::fromStdString(banner) +
                                                                    QString("?cache=%1").arg(common::wallClockMs() & 0x7fffffff),
                                               nullptr),
                              central);
    connectControlStrip();
    signalOverlay_ = new SignalOverlay(theImage_);
    // The strip spans the whole window under the picture and the drawer, so that the drawer
    // takes its room from the picture alone and the window keeps its size as it opens and closes.
    stripDock_ = new QDockWidget(this);
    stripDock_->setObjectName("controlStripDock");
    // An empty widget as title bar takes away the dock's own one, and with no features set the
    // user can't move, float or close the strip.
    stripDock_->setTitleBarWidget(new QWidget(stripDock_));
    stripDock_->setFeatures(QDockWidget::NoDockWidgetFeatures);
    stripDock_->setWidget(strip_);
    stripDock_->setFixedHeight(ControlStrip::kHeight);
    addDockWidget(Qt::BottomDockWidgetArea, stripDock_);
    // Both bottom corners go to the bottom area; otherwise a side dock could reach down beside the
    // strip.
    setCorner(Qt::BottomLeftCorner, Qt::BottomDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::BottomDockWidgetArea);
    // No handle between the picture and the strip: the strip's height is fixed.
    setStyleSheet("QMainWindow::separator { width: 0px; height: 0px; }");
    setCentralWidget(central);
    drawer_ = new DrawerController(monitor_.stream, this);
    metadataView_ = new metadataView(this);
    prefsWindow_ = new monitorPrefsWindow(monitor_.settings, [this] { saveSettingsNow(); }, this);
    buildMenus();
    resize(960, 540 + chromeHeight());
}

// The workers report to this window: they end before it goes.
ViewController::~ViewController() {
    // The link stops first, because its tick uses the picture view and the monitor. The link is
    // null if viewDidLoad never ran. The session hooks are cleared only after the sessions have
    // ended: they hold a plain pointer to audio_ and lambdas that capture this window. The camera
    // view and the KVM geometry request go last, as they too point into this window.
    if (displayLink_) displayLink_->stop();
    monitor_.setEvents(nullptr);
    monitor_.endReceiverSessions();
    shutdownrecord();
    monitor_.stopDiscovery();
    monitor_.display.events = nullptr;
    monitor_.setSessionHooks({});
    monitor_.ptz.setView(nullptr);
    monitor_.kvm.setGeometryRequest({});
}

// Takes work from any thread to the window's thread. The connection is queued even when the caller
// is already on that thread, so the work runs after the current event handler returns, and in the
// order it was posted.
void ViewController::post(std::function<void()> work) {
    // Queued on this window: work still waiting when it goes is dropped with it.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void ViewController::connectControlStrip() {
    // `activated` is sent for a user's choice but not for setCurrentIndex, so rebuilding or
    // re-selecting the list in code does not start a session.
    connect(strip_->theSourceMenu, qOverload<int>(&QComboBox::activated), this, &ViewController::selectSource);
    connect(strip_->srcFilterButton, &QPushButton::clicked, this, &ViewController::userSelectedSourceFilter);
    connect(strip_->accessButton, &QPushButton::clicked, this, &ViewController::userSelectedRVXAccess);
    connect(strip_->rvxWebInterface, &QPushButton::clicked, this, &ViewController::userSelectedWebInterfaceAccess);
    // lowBandwidthSwitched reads the menu item, not this box, so the menu item has to be set
    // first. setChecked on an action does not send `triggered`, so the two controls do not call
    // each other in a loop. Audio mute works the same way.
    connect(strip_->lowBandwidth, &QCheckBox::clicked, this, [this](bool on) {
        lowBandwidthMenu_->setChecked(on);
        lowBandwidthSwitched();
    });
    connect(strip_->audioMute, &QCheckBox::clicked, this, [this](bool on) {
        audioMuteMenu_->setChecked(on);
        audioMuteSwitched();
    });
    // The box's value is dropped on purpose: lowLatencySwitched flips the stored state and then
    // sets both controls from it.
    connect(strip_->lowLatency, &QCheckBox::clicked, this, [this](bool) { lowLatencySwitched(); });
    connect(strip_->dftcswitch, qOverload<int>(&QComboBox::activated), this, &ViewController::dropFrameTCSwitched);
    connect(strip_->kvmIcon, &QCheckBox::clicked, this, [this](bool on) { userSelectedKVM(on ? 1 : 0); });
    connect(strip_->showSettingsButton, &QPushButton::clicked, this, [this] {
        // The button can only bring back a window that openPTZWindow has already made, and only
        // while the present source supports camera control.
        if (ptzWindow_ != nullptr && monitor_.reception.ptzSupported != 0) ptzWindow_->showMe();
    });
}

// Several slots flip a stored value without looking at the action, so `checked` must match that
// value at the start. If they differ, the tick and the real state stay opposite after each click.
// That is why the tally and camera items take their first state from the settings.
QAction* ViewController::addToggle(QMenu* menu, const QString& title, void (ViewController::*slot)(), bool checked) {
    QAction* action = menu->addAction(title);
    action->setCheckable(true);
    action->setChecked(checked);
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void ViewController::buildMenus() {
    const MonitorSettings& settings = monitor_.settings;
    QMenu* file = menuBar()->addMenu("&Feedviewer");
    file->addAction("Preferences…", QKeySequence("Ctrl+,"), this, &ViewController::openThePreferences);
    file->addAction("Copy URL for Stream", QKeySequence("Ctrl+Shift+C"), this, &ViewController::copyURLForStream);
    file->addSeparator();
    file->addAction("Quit Feedviewer", QKeySequence::Quit, qApp, &QApplication::closeAllWindows);

    QMenu* source = menuBar()->addMenu("&Source");
    source->addAction("Filter Sources…", this, &ViewController::userSelectedSourceFilter);
    source->addAction("Network Access (Linkconfig)…", this, &ViewController::userSelectedRVXAccess);
    openDeviceWebPageMenu_ = source->addAction("Open Device Web Page", this, &ViewController::openDeviceWebInterfaceSelected);
    openDeviceWebPageMenu_->setObjectName("openDeviceWebPageMenu");
    openDeviceWebPageMenu_->setEnabled(false);  // until a source offers its web page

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
    stream->addSeparator();
    // The KVM switch's twin: its key also ends KVM control when every other key goes to the source.
    kvmMenu_ = stream->addAction("KVM Control");
    kvmMenu_->setObjectName("kvmMenu");
    kvmMenu_->setCheckable(true);
    // Stays disabled until showKVMIcon; hideKVMIcon disables it again at a change of source.
    kvmMenu_->setEnabled(false);
    kvmMenu_->setShortcut(QKeySequence("Ctrl+Shift+K"));
    connect(kvmMenu_, &QAction::triggered, this, [this](bool on) { userSelectedKVM(on ? 1 : 0); });

    QMenu* capture = buildCaptureMenu();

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
    // The settings hold the camera choices, and viewDidLoad passes the same values to the camera
    // controller, so that menu, settings and controller begin in agreement.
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
    for (QMenu* menu : {file, source, stream, capture, view, metadata, camera, help}) {
        connect(menu, &QMenu::aboutToShow, this, [this] { monitor_.selection.menuOpen = 1; });
        connect(menu, &QMenu::aboutToHide, this, [this] { monitor_.selection.menuOpen = 0; });
    }
}

// The second half of the start-up, to be called once after the constructor. Callbacks are
// connected before the display link and discovery start, so that the first reports already find
// their receiver.
void ViewController::viewDidLoad() {
    monitor_.display.events = this;
    // Must exist before setSessionHooks below, which is given its bare pointer; the destructor
    // clears the hooks before this object goes.
    audio_ = std::make_unique<DirectAudio>(monitor_.reception);
    monitor_.setEvents(this);
    monitor_.setSessionHooks({audio_.get(), [this] { monitor_.ptz.tick(); },
                              [this](const RVXlib_video_frame_v2_t& frame) { recordVideoFrame(frame); },
                              [this](const RVXlib_audio_frame_v2_t& frame) { monitor_.recorder.pushAudio(frame); }});
    monitor_.recorder.setEvents(this);
    const MonitorSettings& settings = monitor_.settings;
    monitor_.ptz.setAbsoluteMode(settings.absolutePTZMode != 0);
    monitor_.ptz.setFlips(settings.ptzFlipX != 0, settings.ptzFlipY != 0);
    monitor_.ptz.setServoSpeed(settings.servoSpeed);
    theImage_->setKvmControl(&monitor_.kvm);
    theImage_->setFocus();  // keys go to the picture, for KVM control
    // Posted rather than measured on the spot: prepareFrame calls into KVM control away from the
    // main thread with the picture lock held, while measuring takes that lock and reads widget
    // positions.
    monitor_.kvm.setGeometryRequest([this] { post([this] { theImage_->establishKVMGeometry(); }); });
    if (!monitor_.settings.theRVXSourceListFilter.empty()) makeTheFilterRed();
    // The rule is applied first because the default recording name below is built from the record
    // path in the settings. A file already chosen is left alone.
    applyRecordPathRule(monitor_.settings, QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).toStdString());
    if (monitor_.recordChoice.recordFilePath.empty())
        monitor_.recordChoice.recordFilePath =
            cutToField(pathInFolder(stillFolder(monitor_.settings.recordPath), kDefaultRecordingName), kRecordPathSize);
    strip_->recordControl->setIcon(QIcon(resourcesDirectory_ + "/RECORD.png"));
    strip_->recordControl->setToolTip("Record to " + QString::fromStdString(monitor_.recordChoice.recordFilePath));

    // Stored before start() because each tick reads displayLink_ itself, through
    // presentNewPicture, to learn the refresh rate.
    displayLink_ = std::make_unique<platform::DisplayLink>(platform::displayRefreshRate(),
                                                           [this](std::int64_t) { displayTick(); });
    displayLink_->start();
    auto* signalWatch = new QTimer(this);
    connect(signalWatch, &QTimer::timeout, this, &ViewController::watchSignal);
    signalWatch->start(kSignalWatch_ms);
    // Checked once at once, so the overlay does not wait for the first 100 ms to pass.
    watchSignal();

    monitor_.startDiscovery();
    platform::DesktopNotifier notifier("Feedviewer");
    common::runVersionCheck(common::versionCheckProfile(common::Program::Feedviewer, monitor_.settings.versionCheckAddress),
                            common::suiteVersion(), notifier);

    showScreenBackground();
    strip_->lowLatency->setChecked(monitor_.reception.lowLatencyOn != 0);
    // Reconstruction is kept as the opposite of low latency here and in lowLatencySwitched; a
    // change to one place needs the same change in the other.
    monitor_.reception.reconstructionOn = monitor_.reception.lowLatencyOn != 0 ? 0 : 1;
    std::printf("RVXlib_version = %s\n", RVXlib_version());
    if (monitor_.reception.metadataViewerOpen != 0) metadataView_->show();
}

// Picks the overlay's state from the timer. An empty name counts as no source only if no session
// was requested either; otherwise the age of the frames decides between picture and no signal.
void ViewController::watchSignal() {
    const std::string name = monitor_.selection.currentSourceName();
    SignalOverlay::State state = SignalOverlay::State::Picture;
    if (name.empty() && monitor_.session.sessionRequested == 0)
        state = SignalOverlay::State::NoSource;
    else if (signalLost(monitor_.display, common::hostClock100ns()))
        state = SignalOverlay::State::NoSignal;
    // Done once, on entering NoSignal, by comparing with the state still shown; so setState has to
    // come after it. From then on setFrameRate drops its reports, and the zero stays until the
    // overlay leaves that state.
    if (state == SignalOverlay::State::NoSignal && signalOverlay_->state() != state)
        strip_->frameRateIndicator->setText(QString::fromStdString(frameRateText(0, monitor_.stream.hdr != 0)));
    signalOverlay_->setState(state, QString::fromStdString(name));
}

void ViewController::displayTick() {
    // Runs on the display link's thread, so no widget may be touched here except through
    // prepareFrame and post(). With low latency off, a frame is picked first and then presented in
    // the same tick. With it on, this call still presents what a resize or shape change marked as
    // new.
    monitor_.kvm.pointerStep();
    if (monitor_.reception.lowLatencyOn == 0) monitor_.pickReconstructedFrame();
    presentNewPicture();
}

void ViewController::pictureCached() {
    // In low latency mode the picture goes up as soon as it is cached, on the thread that cached
    // it, instead of waiting for the next tick.
    if (monitor_.reception.lowLatencyOn != 0) presentNewPicture();
}

void ViewController::presentNewPicture() {
    DisplayCache& cache = monitor_.display;
    // The length of one refresh in units of 100 ns: at 60 Hz, 1e7 / 60 gives 166666.
    const auto refresh_100ns = static_cast<std::int64_t>(1e7 / displayLink_->refreshRate());
    // A picture is waiting only once one was cached, so the display buffer exists by then; it is
    // read under the cache's lock when the frame is prepared.
    if (!takeNewPicture(cache, common::hostClock100ns(), refresh_100ns)) return;
    theImage_->prepareFrame();
    // At most one repaint request waits on the main thread, however slowly it runs.
    if (!refreshPosted_.exchange(true)) post([this] { refreshDisplay(); });
}

void ViewController::refreshDisplay() {
    // Cleared before the update, so that a picture prepared from here on posts its own repaint.
    refreshPosted_ = false;
    theImage_->update();
}

// ---- source selection ----

void ViewController::updateSources() {
    post([this] { rebuildSourceMenu(); });
}

void ViewController::rebuildSourceMenu() {
    // Main thread only, since it refills the combo box; updateSources posts it for callers on
    // other threads.
    const SourceMenuPlan plan = monitor_.rebuildSourceSelection();
    strip_->theSourceMenu->clear();
    for (const SourceMenuItem& item : plan.items) strip_->theSourceMenu->addItem(QString::fromStdString(item.title), item.tag);
    // A combo box selects its first item when an empty list is filled. Without this reset the menu
    // would show a source nobody chose.
    strip_->theSourceMenu->setCurrentIndex(-1);
    strip_->theSourceMenu->setPlaceholderText(plan.items.empty() ? "No RVX sources found yet" : "Choose a source");
    if (plan.matchIndex >= 0) showSelectedItem(plan.matchIndex);
    showSourceInTitle();
}

void ViewController::showSourceInTitle() {
    if (monitor_.recorder.recording()) return;  // "RECORDING" stays up until the file is finished
    const std::string name = monitor_.selection.currentSourceName();
    setWindowTitle(name.empty() ? QString("Feedviewer") : QString("Feedviewer - %1").arg(QString::fromStdString(name)));
}

void ViewController::showSelectedItem(int source_index) {
    // A row in the menu need not equal the source's index, so the index is looked up in the item
    // data. If it is absent, findData gives -1 and the menu shows its placeholder.
    strip_->theSourceMenu->setCurrentIndex(strip_->theSourceMenu->findData(source_index));
}

void ViewController::selectSource(int menu_index) {
    // What belongs to the old source is put away before the new one is taken: KVM control, the
    // camera window, then the web address. The address is emptied before showWebPageControls,
    // which hides its button on an empty address. The session switch comes last, when the new
    // choice is complete.
    hideKVMIcon();
    if (monitor_.reception.ptzSupported != 0) closePTZWindow();
    // Turns the menu row into the source index stored with the item.
    monitor_.takeSourceAt(strip_->theSourceMenu->itemData(menu_index).toInt());
    monitor_.reception.setWebControlAddress("");
    std::printf("selected source = %s\n", monitor_.selection.currentSourceName().c_str());
    showWebPageControls();
    strip_->showSettingsButton->hide();
    showSourceInTitle();
    monitor_.sessionSwitch();
}

void ViewController::userSelectedSourceFilter() {
    QString text = QString::fromStdString(monitor_.settings.theRVXSourceListFilter);
    const int code = runTextSheet(this, "Enter Filter for RVX Source List", "OK", "Clear", text, SheetText::SingleLine);
    filterDidEnd(code, text);
}

void ViewController::filterDidEnd(int return_code, const QString& text) {
    MonitorSettings& settings = monitor_.settings;
    // 1000 sets the filter and 1001 removes it; a dismissed sheet gives 0 and changes nothing. The
    // text is cleaned before it is cut to the field's size.
    if (return_code == 1000) {
        settings.theRVXSourceListFilter = cutToField(cleanFilterText(text.toStdString()), kSourceFilterSize);
        monitor_.selection.lastListHash = -1;
        rebuildSourceMenu();
        makeTheFilterRed();
    } else if (return_code == 1001) {
        settings.theRVXSourceListFilter.clear();
        monitor_.selection.lastListHash = -1;
        strip_->showFilterActive(false);
        rebuildSourceMenu();
    }
}

void ViewController::makeTheFilterRed() { strip_->showFilterActive(true); }

void ViewController::attemptToOpenRVXStream(const QString& text) {
    const RvxCommand command = parseRvxCommand(text.toStdString());
    // Other kinds of command are ignored, and a source that cannot be opened leaves the menu and
    // title as they are.
    if (command.kind != RvxCommandKind::Name) return;
    if (!monitor_.openNamedSource(command.argument)) return;
    showSelectedItem(monitor_.selection.selectedIndex);
    showSourceInTitle();
}

void ViewController::copyURLForStream() {
    SelectionState& selection = monitor_.selection;
    if (monitor_.session.receiverActive == 0 || selection.listFetched == 0) return;
    // The list is copied after the wait, so the lookup works on one fixed list. The index is
    // checked against that copy because the selection may be empty (-1) or lie beyond a list that
    // has become shorter.
    waitWhileListBusy(selection);
    const SourceList list = selection.list();
    const int index = selection.selectedIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return;
    QApplication::clipboard()->setText(
        QString::fromStdString(rvxCommandForSource(list[static_cast<std::size_t>(index)].name)));
}

// ---- reception switches ----

void ViewController::lowBandwidthSwitched() {
    // The menu item is the master here, and the strip's box follows it. With nothing selected,
    // selectedTag gives -1; the session is switched only if takeSourceAt accepts the tag.
    setSwitch(monitor_.reception.lowBandwidthOn, lowBandwidthMenu_->isChecked());
    strip_->lowBandwidth->setChecked(lowBandwidthMenu_->isChecked());
    if (monitor_.takeSourceAt(strip_->theSourceMenu->selectedTag())) monitor_.sessionSwitch();
}

void ViewController::enableFields() {
    monitor_.reception.fieldsEnabled = monitor_.reception.fieldsEnabled != 0 ? 0 : 1;
    // Reception is set up anew only if a source is selected; otherwise the flag just waits for the
    // next session.
    if (monitor_.selection.selectedIndex >= 0) monitor_.sessionSwitch();
}

void ViewController::lowLatencySwitched() {
    ReceptionState& reception = monitor_.reception;
    // Flips the stored state and then sets both controls from it, so they agree whichever one was
    // clicked.
    reception.lowLatencyOn = reception.lowLatencyOn != 0 ? 0 : 1;
    reception.reconstructionOn = reception.lowLatencyOn != 0 ? 0 : 1;
    strip_->lowLatency->setChecked(reception.lowLatencyOn != 0);
    lowLatencyMenu_->setChecked(reception.lowLatencyOn != 0);
    if (monitor_.selection.selectedIndex >= 0) monitor_.sessionSwitch();
}

void ViewController::audioMuteSwitched() {
    ReceptionState& reception = monitor_.reception;
    const bool muted = audioMuteMenu_->isChecked();
    strip_->audioMute->setChecked(muted);
    setSwitch(reception.audioMuted, muted);
    // Muting needs nothing more than the flag. The source is chosen again only on unmuting, with
    // low latency off and a list already fetched.
    if (muted || reception.lowLatencyOn != 0 || monitor_.selection.listFetched == 0) return;
    monitor_.chooseSource(strip_->theSourceMenu->selectedTag());
}

void ViewController::useTimeStampsSwitched() {
    // No session switch follows, unlike the switches for fields, low latency and 16:9.
    monitor_.reception.useSourceTimestamps = monitor_.reception.useSourceTimestamps != 0 ? 0 : 1;
}

void ViewController::force16x9() {
    monitor_.reception.force16x9On = monitor_.reception.force16x9On != 0 ? 0 : 1;
    if (monitor_.selection.selectedIndex >= 0) monitor_.sessionSwitch();
}

// The tally switches change the settings and send nothing from here.
void ViewController::tallyProgramSwitch() { monitor_.settings.tallyProgram = monitor_.settings.tallyProgram != 0 ? 0 : 1; }
void ViewController::tallyPreviewSwitch() { monitor_.settings.tallyPreview = monitor_.settings.tallyPreview != 0 ? 0 : 1; }
void ViewController::absolutePTZSwitch() {
    MonitorSettings& settings = monitor_.settings;
    settings.absolutePTZMode = settings.absolutePTZMode != 0 ? 0 : 1;
    monitor_.ptz.setAbsoluteMode(settings.absolutePTZMode != 0);
}

void ViewController::flipXSwitch() {
    MonitorSettings& settings = monitor_.settings;
    settings.ptzFlipX = settings.ptzFlipX != 0 ? 0 : 1;
    // setFlips takes both axes at once, so the unchanged one has to be passed along or it would be
    // lost.
    monitor_.ptz.setFlips(settings.ptzFlipX != 0, settings.ptzFlipY != 0);
}

void ViewController::flipYSwitch() {
    MonitorSettings& settings = monitor_.settings;
    settings.ptzFlipY = settings.ptzFlipY != 0 ? 0 : 1;
    monitor_.ptz.setFlips(settings.ptzFlipX != 0, settings.ptzFlipY != 0);
}

// ---- KVM control and camera control ----

void ViewController::userSelectedKVM(int value) {
    // Reached from the strip and from the menu. Setting both controls sends neither `clicked` nor
    // `triggered`, so this does not call itself again.
    strip_->kvmIcon->setChecked(value != 0);
    kvmMenu_->setChecked(value != 0);
    monitor_.kvm.userSelectedKVM(value);
    if (value != 0)
        startKVMStuff();
    else
        releaseKVMStuff();
}

void ViewController::startKVMStuff() {}
void ViewController::releaseKVMStuff() {}

// Touches widgets directly, so it belongs on the main thread; its counterpart showKVMIcon posts
// its work. Both controls are unchecked as well as put away, or the next source would start with
// KVM control shown as on.
void ViewController::hideKVMIcon() {
    strip_->kvmIcon->setChecked(false);
    strip_->kvmIcon->hide();
    kvmMenu_->setChecked(false);
    kvmMenu_->setEnabled(false);
    monitor_.kvm.hideKVMControl();
}

void ViewController::closePTZWindow() {
    // There is no window until the first openPTZWindow.
    if (ptzWindow_ != nullptr) ptzWindow_->hideMe();
}

// ---- metadata ----

void ViewController::userSelectedMetadataViewer() {
    monitor_.reception.metadataViewerOpen = 1;
    metadataView_->show();
    metadataView_->raise();
}

void ViewController::userSelectedClearMetadataViewer() {
    // Posted although it starts from a menu: lines queued by appendToMetadataViewer before the
    // click then arrive first and are cleared too, instead of appearing in the emptied view.
    post([this] { metadataView_->clearMyTextView(); });
}

void ViewController::userSelectedFrameMetadataOn() { monitor_.reception.frameMetadataOn = 1; }

void ViewController::userSelectedCustomMetadata() {
    ReceptionState& reception = monitor_.reception;
    QString text = QString::fromStdString(reception.customMetadataText);
    // The sheet starts with the last text sent. Any result but 1000 keeps that text and sends
    // nothing.
    if (runTextSheet(this, "Enter Custom Metadata XML to send", "OK", "Cancel", text, SheetText::Lines) != 1000) return;
    reception.customMetadataText = cutToField(text.toStdString(), kCustomMetadataSize);
    // Sends the stored, already cut text, so what goes out is what the sheet shows next time.
    monitor_.sendCustomMetadata(reception.customMetadataText);
}

// Key frames are not requested from the source: every picture on this SDK's links stands alone.
void ViewController::userSelectedRequestKeyFrame() {}

// ---- timecode and stream information ----

void ViewController::enableTimecode() {
    // Switches the display on only; choosing the command again does not hide it. The frame rate
    // command behaves the same way.
    monitor_.reception.displayTimecodeOn = 1;
    strip_->timecodeIndicator->show();
    strip_->dftcswitch->show();
}

void ViewController::enableFrameRate() {
    monitor_.reception.displayFrameRateOn = 1;
    strip_->frameRateIndicator->show();
    strip_->imageSizeIndicator->show();
}

void ViewController::dropFrameTCSwitched(int index) {
    // The row number is stored as the mode itself, so the order of the entries in the combo box
    // carries meaning.
    monitor_.reception.dropFrameTimecode = index;
    std::printf("DF TC = %d\n", index);
}

void ViewController::showStreamData() {
    QMessageBox box(QMessageBox::Information, "Feedviewer", "Stream Information", QMessageBox::Ok, this);
    // The text is composed once, so it does not follow changes in the stream while the box is
    // open.
    box.setInformativeText(QString::fromStdString(streamSummaryText(monitor_.stream)));
    box.exec();
}

// ---- links ----

void ViewController::userSelectedRVXAccess() {
    if (!platform::launchProgram("linkconfig")) std::fprintf(stderr, "feedviewer: Linkconfig could not be started\n");
    warnRVXAccess();
}

void ViewController::warnRVXAccess() {
    // open() returns at once, so the box can't live on the stack as in showStreamData; it deletes
    // itself when closed.
    auto* box = new QMessageBox(QMessageBox::Warning, "Feedviewer", "Linkconfig", QMessageBox::Ok, this);
    box->setObjectName("accessWarning");
    box->setInformativeText("After making changes in Linkconfig, restart RVX Applications");
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ViewController::userSelectedWebInterfaceAccess() {
    const std::string address = monitor_.reception.webControlAddress();
    // The address is empty until a source offers a page; then nothing is opened.
    if (!address.empty()) platform::openUrl(QString::fromStdString(address));
}

void ViewController::openDeviceWebInterfaceSelected() { userSelectedWebInterfaceAccess(); }

void ViewController::openThePreferences() { prefsWindow_->showMe(); }

void ViewController::saveSettingsNow() {
    if (!saveSettings(monitor_.settings, preferences_)) std::fprintf(stderr, "feedviewer: the settings could not be saved\n");
}

// ---- posted by the workers ----

void ViewController::setFrameRate(int frames) {
    post([this, frames] {
        if (signalOverlay_->state() == SignalOverlay::State::NoSignal) return;  // reads 0 until frames come back
        // The frame count is the one passed in, but size and HDR are read when the posted work
        // runs, so they are the stream's latest values.
        const StreamInfo& info = monitor_.stream;
        strip_->frameRateIndicator->setText(QString::fromStdString(frameRateText(frames, info.hdr != 0)));
        strip_->imageSizeIndicator->setText(QString::fromStdString(imageSizeText(info.videoWidth, info.videoHeight)));
    });
}

void ViewController::setTimeCode(const std::string& label) {
    // The label is copied into the posted work, because the caller's string may be gone when it
    // runs.
    post([this, text = QString::fromStdString(label)] { strip_->timecodeIndicator->setText(text); });
}

// The web page's button and menu command are there only while the source offers a page: at a
// session's start the address is not known yet, and a control that opens nothing misleads.
void ViewController::showWebInterfaceSelector() {
    post([this] { showWebPageControls(); });
}

void ViewController::hideWebInterfaceSelector() {
    // Does the same as showWebInterfaceSelector: both look at the address anew on the main thread,
    // so a late report can't leave the button in a state that contradicts it.
    post([this] { showWebPageControls(); });
}

void ViewController::showWebPageControls() {
    const bool offered = !monitor_.reception.webControlAddress().empty();
    // In full screen the button stays hidden even if a page is offered; windowDidExitFullScreen
    // calls this again to bring it back. The menu command depends on the address alone.
    strip_->rvxWebInterface->setVisible(offered && !inFullScreen_);
    openDeviceWebPageMenu_->setEnabled(offered);
}

void ViewController::hideSettingsButton() {
    post([this] { strip_->showSettingsButton->hide(); });
}

void ViewController::openPTZWindow() {
    post([this] {
        // Made at the first request and reused afterwards. The callback shows the settings button
        // once the user hides the window, as that button is the way to reopen it.
        if (ptzWindow_ == nullptr) {
            ptzWindow_ = new PTZWindow(monitor_.ptz, monitor_.settings, this, resourcesDirectory_ + "/ptz",
                                       [this] { strip_->showSettingsButton->show(); });
            monitor_.ptz.setView(ptzWindow_);
            ptzWindow_->windowDidLoad();
        }
        ptzWindow_->show();
        ptzWindow_->showMe();
    });
}

void ViewController::showKVMIcon() {
    post([this] {
        strip_->kvmIcon->show();
        kvmMenu_->setEnabled(true);
    });
}

void ViewController::appendToMetadataViewer(const std::string& line) {
    post([this, text = QString::fromStdString(line)] { metadataView_->appendToMyTextView(text); });
}

void ViewController::meterDrawing() {
    post([this] {
        strip_->meters->meterDrawing(monitor_.meters);
    });
}

void ViewController::resetLayerAspect() {
    // Posted like the other view calls; the view only marks the picture as new, and a tick
    // converts it.
    post([this] { theImage_->resetLayerAspect(); });
}

void ViewController::showScreenBackground() {
    post([this] { theImage_->setScreenBackgroundShown(true); });
}

void ViewController::hideScreenBackground() {
    post([this] { theImage_->setScreenBackgroundShown(false); });
}

// ---- window ----

void ViewController::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The geometry is reported before the shape is corrected; a correction resizes the window,
    // which comes through here again and reports the final size.
    windowGeometryChanged();
    keepPictureShape();
}

void ViewController::keepPictureShape() {
    // A window that is full screen or maximized gets its size from the window system.
    // adjustingHeight_ stops the resize below from starting another correction through
    // resizeEvent.
    if (inFullScreen_ || adjustingHeight_ || isMaximized() || isFullScreen()) return;
    // Keep a 16:9 picture: the height follows the width, the top edge stays. The drawer does
    // not count: opening it narrows the picture, not the window.
    const int wanted = static_cast<int>(width() * 0.5625 + 0.5) + chromeHeight();
    if (wanted != height()) {
        adjustingHeight_ = true;
        resize(width(), wanted);
        adjustingHeight_ = false;
    }
}

int ViewController::chromeHeight() {
    // The menu bar, the strip and the separator between the strip's dock and the picture, as
    // the window lays them out at its present size.
    layout()->activate();
    return height() - centralWidget()->height();
}

void ViewController::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    windowGeometryChanged();
}

void ViewController::windowGeometryChanged() {
    // The position on the screen matters to both: KVM control relates the pointer to the picture's
    // place, and the camera window docks beside this one.
    monitor_.kvm.geometryChanged();
    if (ptzWindow_ != nullptr) ptzWindow_->dockBesideMainWindow();
}

void ViewController::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // Works from the state reached, so a change made by the window manager is handled like one
    // made by toggleFullScreen. Comparing with inFullScreen_ makes each change count once and lets
    // maximizing or minimizing pass.
    if (isFullScreen() && !inFullScreen_)
        windowDidEnterFullScreen();
    else if (!isFullScreen() && inFullScreen_)
        windowDidExitFullScreen();
}

void ViewController::keyPressEvent(QKeyEvent* event) {
    std::printf("VC KeyDown\n");
    // Arrives here only if the focused widget ignored the key; while KVM control takes the keys,
    // Escape goes to the source instead.
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        toggleFullScreen();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void ViewController::keyReleaseEvent(QKeyEvent* event) {
    std::printf("VC  KeyDown\n");
    QMainWindow::keyReleaseEvent(event);
}

void ViewController::toggleFullScreen() {
    // Only asks for the change; the strip, menu bar and drawer are dealt with in changeEvent when
    // the state has changed.
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void ViewController::windowDidEnterFullScreen() {
    // Set before anything is hidden, so that resizes caused by the hiding do not trigger the 16:9
    // rule.
    inFullScreen_ = true;
    stripDock_->hide();
    menuBar()->hide();
    drawer_->closeLeftDrawer();
    monitor_.display.newFrameReady = 1;
}

void ViewController::windowDidExitFullScreen() {
    // Cleared first, because showWebPageControls below keeps the button hidden while it is set.
    inFullScreen_ = false;
    stripDock_->show();
    menuBar()->show();
    showWebPageControls();
    monitor_.display.newFrameReady = 1;
    // The window system gives the window its size back around the change of state; the shape
    // rule applies to whatever it gave once the menu bar and strip are back.
    post([this] { keepPictureShape(); });
}

}  // namespace feedviewer
