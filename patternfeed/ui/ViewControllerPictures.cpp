// Pictures from files: sending a PNG the user picks or the UHD resolution test, and the four
// commands that turn a PNG into a raw UYVY or P216 file.
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/pattern_actions.h"
#include "core/pattern_state.h"
#include "core/png_import.h"
#include "core/resources.h"
#include "ui/ViewController.h"

namespace patternfeed {
namespace {

// Both spellings are listed so that the filter also finds upper-case names where matching is
// case-sensitive.
const QString kPngFilter = QStringLiteral("PNG pictures (*.png *.PNG)");
const QString kIncompatibleFile = QStringLiteral("The Selected file was incompatible in format or dimensions");

}  // namespace

void ViewController::userPressedCustom() {
    patternState().audio_sync_mode = -1;
    const QString path = QFileDialog::getOpenFileName(window(), QStringLiteral("Select a 1920x1080 .png file"),
                                                      QString(), kPngFilter);
    // An empty path means the user cancelled, which is no error and raises no alert.
    if (path.isEmpty()) return;
    if (!sendPngPicture(path.toStdString())) displayAlert(kIncompatibleFile);
}

// Takes the same way as a picked picture, but from the program's resources, so no dialog is needed
// and a failure gives the same alert.
void ViewController::userSelectedLoadUHDResolutionTest() {
    if (!sendPngPicture(resourcePath("UHDTest", "png"))) displayAlert(kIncompatibleFile);
}

// The index is the entry's place in kPngConversions, as set by buildMenuActions. The picture is
// converted in memory before a target is asked for, so an unsuitable one is reported without a
// second dialog, and cancelling that dialog leaves no file behind.
void ViewController::userSelectedPNGConversion(std::size_t index) {
    const PngConversion& command = kPngConversions[index];
    const QString message = qStringFrom(command.panel_message);
    const QString input = QFileDialog::getOpenFileName(window(), message, QString(), kPngFilter);
    if (input.isEmpty()) return;
    const auto converted = convertPngForCommand(command, input.toStdString());
    if (!converted) {
        displayAlert(QStringLiteral("%1 is not a %2×%3 PNG picture; nothing was converted.")
                         .arg(QFileInfo(input).fileName())
                         .arg(command.width)
                         .arg(command.height));
        return;
    }
    // Proposes the command's file name in the folder of the input: for /pics/card.png the save
    // dialog starts in /pics.
    const QString proposed = QFileInfo(input).absoluteDir().filePath(qStringFrom(command.proposed_file_name));
    const QString output = QFileDialog::getSaveFileName(window(), QStringLiteral("Save the converted picture"), proposed);
    if (output.isEmpty()) return;
    // Zero means success; other results lead to the alert.
    if (writeConversionFile(output.toStdString(), *converted) != 0)
        displayAlert(QStringLiteral("Could not write %1").arg(output));
}

}  // namespace patternfeed
