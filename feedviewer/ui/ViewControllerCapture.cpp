// The window's still capture and record controls: a PNG or raw frame of the picture on screen,
// the recording file's choice, and the record button with the title and pictures that show a
// recording running.
#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "core/Monitor.h"
#include "core/fixed_text.h"
#include "core/picture_converter.h"
#include "core/still_files.h"
#include "core/still_picture.h"
#include "core/still_png.h"
#include "ui/ControlStrip.h"
#include "ui/ViewController.h"

namespace feedviewer {
namespace {

// Returns string literals, so the pointers stay valid for printf and QString::arg. A layout
// outside the three listed comes out as "unknown" instead of failing.
const char* layoutName(int layout) {
    switch (layout) {
    case kLayoutUYVY: return "UYVY";
    case kLayoutBGRA: return "BGRA";
    case kLayoutP216: return "P216";
    default: return "unknown";
    }
}

}  // namespace

// The record entry is kept in recordMenu_ because recordButtonOn and recordButtonOff change its
// text. The menu entry and the strip's button lead to the same slot, so either one starts or stops
// a recording.
QMenu* ViewController::buildCaptureMenu() {
    QMenu* capture = menuBar()->addMenu("&Capture");
    capture->addAction("Save Picture as PNG…", QKeySequence("Ctrl+Shift+P"), this, &ViewController::capturePNG)
        ->setObjectName("capturePNGMenu");
    capture->addAction("Save Raw UYVY Frame…", QKeySequence("Ctrl+Shift+U"), this, &ViewController::captureFrame)
        ->setObjectName("captureFrameMenu");
    capture->addSeparator();
    recordMenu_ = capture->addAction("Record", QKeySequence("Ctrl+Shift+R"), this, &ViewController::userPressedRecord);
    recordMenu_->setObjectName("recordMenu");
    capture->addAction("Recording File…", this, &ViewController::saveFile)->setObjectName("saveFileMenu");
    connect(strip_->recordControl, &QPushButton::clicked, this, &ViewController::userPressedRecord);
    return capture;
}

// Blocks in the dialog's own event loop until it closes, while the rest of the program goes on
// handling events. An empty result means the user cancelled, and the callers test for that. In
// AcceptSave mode Qt asks before an existing file is chosen, which saveFile relies on.
QString ViewController::askForSavePath(const QString& caption, const QString& suggested, const QString& filter) {
    QFileDialog panel(this, caption);
    panel.setObjectName("savePanel");
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setNameFilter(filter);
    panel.setWindowModality(Qt::WindowModal);
    panel.selectFile(suggested);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return {};
    return panel.selectedFiles().first();
}

// For failures that nothing has printed yet: one line on standard error, then the box. Where the
// line is already there, call showCaptureWarning directly, or it would appear twice.
void ViewController::showCaptureError(const QString& what, const QString& reason) {
    std::fprintf(stderr, "feedviewer: %s: %s\n", what.toUtf8().constData(), reason.toUtf8().constData());
    showCaptureWarning(what, reason);
}

void ViewController::showCaptureWarning(const QString& what, const QString& reason) {
    // On the heap because open() returns at once and the box outlives this call; WA_DeleteOnClose
    // frees it when the user closes it.
    auto* box = new QMessageBox(QMessageBox::Warning, "Feedviewer", what, QMessageBox::Ok, this);
    box->setObjectName("captureError");
    box->setInformativeText(reason);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ViewController::capturePNG() {
    const QString folder = QString::fromStdString(stillFolder(monitor_.settings.recordPath));
    const QString path = askForSavePath("Save Picture as PNG", QString::fromStdString(pathInFolder(folder.toStdString(), kDefaultPngName)),
                                        "PNG pictures (*.png)");
    if (path.isEmpty()) return;
    // Copied after the dialog has closed, so the PNG holds the picture cached at that moment, not
    // the one on screen when the menu was used. The result is empty when there is no picture to
    // copy.
    const auto picture = copyCachedPicture(monitor_.display);
    if (!picture) {
        showCaptureError("The picture could not be saved to " + path, "no picture has been shown yet");
        return;
    }
    saveImage(*picture, path);
}

// Returns true once the file is written. On failure it has already shown the reason, so a caller
// need not report it again.
bool ViewController::saveImage(const StillPicture& picture, const QString& path) {
    // The luma weights follow the picture: BT.709 for high definition, BT.601 otherwise. An empty
    // string from the writer means success.
    const std::string error = writeStillPng(picture, picture.highDefinition ? kBt709Luma : kBt601Luma, path.toStdString());
    if (error.empty()) {
        std::printf("still saved: %s (%dx%d %s)\n", path.toUtf8().constData(), picture.width, picture.height,
                    layoutName(picture.layout));
        return true;
    }
    showCaptureError("The picture could not be saved to " + path, QString::fromStdString(error));
    return false;
}

void ViewController::captureFrame() {
    const DisplayCache& cache = monitor_.display;
    // Checked before the dialog opens, so that nobody picks a file name for a picture that cannot
    // be saved raw.
    if (cache.cachedLayout != kLayoutUYVY || !cache.displayBuffer) {
        showCaptureError("No raw frame to save",
                         QString("Raw frames are saved from UYVY pictures; the picture on screen is %1.").arg(layoutName(cache.cachedLayout)));
        return;
    }
    const QString folder = QString::fromStdString(stillFolder(monitor_.settings.recordPath));
    // The suggested name is made from the cached width and height.
    const QString name = QString::fromStdString(rawFrameFileName(cache.cachedWidth, cache.cachedHeight));
    const QString path = askForSavePath("Save Raw UYVY Frame", QString::fromStdString(pathInFolder(folder.toStdString(), name.toStdString())),
                                        "Raw UYVY frames (*.UYVY)");
    if (path.isEmpty()) return;
    // The dialog let events run, so the cache may have changed since the check above. From here on
    // only this copy is used, and writeRawFrame judges its layout again.
    const auto picture = copyCachedPicture(monitor_.display);
    if (!picture) return;
    const RawFrameOutcome outcome = writeRawFrame(*picture, path.toStdString());
    switch (outcome.result) {
    case RawFrameResult::Written:
        std::printf("raw frame saved: %s (%dx%d UYVY)\n", path.toUtf8().constData(), picture->width, picture->height);
        break;
    // Reached when the stream changed its layout while the dialog was open. The message names the
    // layout of the copy, not the one checked earlier.
    case RawFrameResult::NotUyvy:
        showCaptureError("No raw frame to save",
                         QString("Raw frames are saved from UYVY pictures; the picture on screen is %1.").arg(layoutName(picture->layout)));
        break;
    case RawFrameResult::OpenFailed:  // "fopen: ..." is on standard error already
        showCaptureWarning("The frame could not be saved to " + path, QString::fromStdString(outcome.reason));
        break;
    case RawFrameResult::WriteFailed:
        showCaptureError("The frame could not be saved to " + path, QString::fromStdString(outcome.reason));
        break;
    }
}

void ViewController::saveFile() {
    RecordFileChoice& choice = monitor_.recordChoice;
    const QString path = askForSavePath("Recording File", QString::fromStdString(choice.recordFilePath),
                                        "Recordings (*.mp4 *.mov *.mkv)");
    if (path.isEmpty()) {
        // Cancelling only sets this mark; the path and replaceExisting keep their earlier values.
        choice.recordFileCancelled = 1;
        return;
    }
    // The path is cut to the field size kRecordPathSize before it is stored.
    choice.recordFilePath = cutToField(path.toStdString(), kRecordPathSize);
    choice.recordFileCancelled = 0;
    // Chosen in the dialog, which asked before replacing a file.
    choice.replaceExisting = true;
    strip_->recordControl->setToolTip("Record to " + path);
}

void ViewController::setTheTitle(const QString& title) { setWindowTitle(title); }

// Title, icon, tooltip and menu text change together here and go back together in recordButtonOff.
// Call it only once the recorder has started, as enableRecording does.
void ViewController::recordButtonOn() {
    setTheTitle("RECORDING");
    strip_->recordControl->setIcon(QIcon(resourcesDirectory_ + "/STOP.png"));
    strip_->recordControl->setToolTip("Stop recording");
    recordMenu_->setText("Stop Recording");
}

// Called from recordingEnded, not when stop is pressed, so the window shows a recording until the
// recorder reports its end.
void ViewController::recordButtonOff() {
    setTheTitle("Pellor RVX Recorder");
    strip_->recordControl->setIcon(QIcon(resourcesDirectory_ + "/RECORD.png"));
    strip_->recordControl->setToolTip("Record to " + QString::fromStdString(monitor_.recordChoice.recordFilePath));
    recordMenu_->setText("Record");
}

void ViewController::enableRecording() {
    RecordFileChoice& choice = monitor_.recordChoice;
    // A second request while a take runs does nothing, so a start posted by recordVideoFrame and a
    // press of the button cannot start two.
    if (monitor_.recorder.recording()) return;
    // A take never replaces an earlier one unless its file was chosen to.
    const std::string path = choice.replaceExisting ? choice.recordFilePath : unusedFileName(choice.recordFilePath);
    // start() returns an empty string on success. After an error the button and title are left as
    // they were, so the user can press again.
    const std::string error = monitor_.recorder.start({path, choice.recordSeconds});
    if (!error.empty()) {
        showCaptureError("The recording could not start: " + QString::fromStdString(path), QString::fromStdString(error));
        return;
    }
    // The notice has room for the file name only: for /home/u/take.mp4 it reads "Recording to
    // take.mp4", and the tooltip holds the full path.
    strip_->recordingNotice->setText("Recording to " + QFileInfo(QString::fromStdString(path)).fileName());
    strip_->recordingNotice->setToolTip(QString::fromStdString(path));
    // Clears the red that a failed or lagging earlier take may have left on the notice.
    strip_->recordingNotice->setStyleSheet({});
    strip_->recordingNotice->show();
    recordButtonOn();
}

void ViewController::userPressedRecord() {
    if (monitor_.recorder.recording()) {
        monitor_.recorder.stop();  // the button goes back when the file is finished
        // Disabled until recordingEnded enables it again, so the button cannot be pressed while
        // the file is being finished.
        strip_->recordControl->setEnabled(false);
        return;
    }
    enableRecording();
}

// A recording asked for on the command line stays armed: a session that ends before its first
// picture has not connected yet.
void ViewController::disableRecording() {
    // The recorder is asked inside the posted call, so the answer is the one that holds when the
    // call runs, not when it was posted.
    post([this] {
        if (monitor_.recorder.recording()) monitor_.recorder.stop();
    });
}

// Disarms the waiting start first, so that a late frame cannot begin a new take. The events are
// detached last, so the recorder still has them while finish() runs.
void ViewController::shutdownrecord() {
    recordOnConnect_ = false;
    monitor_.recorder.finish();
    monitor_.recorder.setEvents(nullptr);
}

// Nothing is recorded yet: recordVideoFrame starts the take at the first frame. The flag is set
// last because the receive thread acts on it, and the path and length must be in place by then.
void ViewController::recordOnConnect(const std::string& path, double seconds) {
    RecordFileChoice& choice = monitor_.recordChoice;
    choice.recordFilePath = cutToField(path, kRecordPathSize);
    choice.recordSeconds = seconds;
    choice.replaceExisting = true;
    recordOnConnect_ = true;
}

// Receive thread.
void ViewController::recordVideoFrame(const RVXlib_video_frame_v2_t& frame) {
    // exchange(false) gives true once per arming, so only the first frame posts a start. The start
    // is posted because enableRecording changes widgets, which Qt allows on the main thread only.
    if (recordOnConnect_.exchange(false)) post([this] { enableRecording(); });
    monitor_.recorder.pushVideo(frame, sourceIsHighDefinition(frame.xres, frame.yres, frame.frame_format_type,
                                                              monitor_.reception.lowBandwidthOn != 0));
}

void ViewController::recordingFellBehind(const std::string& path) {
    // The path is captured by value, as the caller's string may be gone when the posted call runs.
    post([this, path] {
        strip_->recordingNotice->setText("Recording falls behind: frames are left out");
        strip_->recordingNotice->setToolTip("The encoder cannot keep up with the stream; " + QString::fromStdString(path) +
                                            " stays valid with the frames it got");
        strip_->recordingNotice->setStyleSheet("QLabel { color: #c02020; }");
        strip_->recordingNotice->show();
    });
}

void ViewController::recordingEnded(const RecordingSummary& summary) {
    post([this, summary] {
        // A file named on the command line, or a length from it, serves one take: the next press
        // of the button records to a fresh name until stopped.
        RecordFileChoice& choice = monitor_.recordChoice;
        choice.replaceExisting = false;
        choice.recordSeconds = 0.0;
        // Undoes the disabling in userPressedRecord; it does no harm when the take ended by itself
        // and the button was never disabled.
        strip_->recordControl->setEnabled(true);
        recordButtonOff();
        const QString text = QString::fromStdString(recordingEndText(summary));
        // A copy whose path is cut to the file name gives the short text for the notice. The
        // tooltip and the failure box use the text with the full path.
        RecordingSummary named = summary;
        named.path = QFileInfo(QString::fromStdString(summary.path)).fileName().toStdString();
        strip_->recordingNotice->setText(QString::fromStdString(recordingEndText(named)));
        strip_->recordingNotice->setToolTip(text);
        // The empty style also removes the red set by recordingFellBehind, so a take that lagged
        // but ended well is not shown as failed.
        strip_->recordingNotice->setStyleSheet(summary.end == RecordingEnd::Failed ? "QLabel { color: #c02020; }" : "");
        strip_->recordingNotice->show();
        // The recorder has put the line on standard error.
        if (summary.end == RecordingEnd::Failed) showCaptureWarning("The recording failed", text);
    });
}

}  // namespace feedviewer
