// The metadata controls: GPI bits and cycle, MIDI controllers and keys, DMX, the sample menu and
// the custom XML sheet. Each sends one metadata frame while a sender exists.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/control_actions.h"
#include "core/metadata_texts.h"
#include "ui/ViewController.h"

namespace patternfeed {

// Control counts from 1, so GPI 1 is gpi[0]; 0 would index outside the array. The namespace in the
// call is needed here and below, because the member of the same name would otherwise hide the free
// function.
void ViewController::userChangedGPI(int control) {
    patternfeed::userChangedGPI(control, gpi[static_cast<std::size_t>(control - 1)]->isChecked() ? 1 : 0);
}

// One handler serves all the sliders: "midiSlider10" without its ten-character prefix gives
// controller 10. A name without a number there would give 0.
void ViewController::userChangedMIDISlider(const QSlider* slider) {
    // The slider's name ends in its controller number.
    const int controller = slider->objectName().mid(QStringLiteral("midiSlider").size()).toInt();
    patternfeed::userChangedMIDISlider(controller, slider->value());
}

void ViewController::userHitMIDIKey(int note) { patternfeed::userHitMIDIKey(note); }

// Collects the state of all six controls whichever one changed, so each call describes the whole
// set.
void ViewController::sendDMXData() {
    patternfeed::sendDMXData({.universe = dmxUniverseFromTitle(dmxUniverse->currentText().toStdString()),
                              .slider1 = dmx1->value(),
                              .slider2 = dmx2->value(),
                              .slider3 = dmx3->value(),
                              .box4 = dmx4->isChecked(),
                              .box5 = dmx5->isChecked()});
}

void ViewController::userPressedMiscMetadataSender() {
    patternfeed::userPressedMiscMetadataSender(miscMetadataSelector->currentIndex());
    // Back to the heading, ready for the next choice. This emits no activated, so nothing is sent
    // a second time.
    miscMetadataSelector->setCurrentIndex(0);
}

// Opens the sheet and returns at once; the outcome arrives through finished. The dialog deletes
// itself after closing.
void ViewController::userSelectedCustomMetadata() {
    auto* sheet = new QDialog(window());
    sheet->setWindowTitle(QStringLiteral("Custom Metadata"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* message = new QLabel(QStringLiteral("Enter Custom Metadata XML to send"));
    auto* field = new QPlainTextEdit(QString::fromStdString(customMetadata()));
    field->setObjectName(QStringLiteral("customMetadataField"));
    field->setMinimumSize(350, 80);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, sheet, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(message);
    layout->addWidget(field, 1);
    layout->addWidget(buttons);
    // Emitted for OK and Cancel alike, so the result code goes along. The field is a child of the
    // sheet and still exists here, because deletion on close is deferred to the event loop.
    connect(sheet, &QDialog::finished, this,
            [this, field](int result) { customMetadataDidEnd(result, field->toPlainText()); });
    sheet->open();
}

// Any result other than Accepted drops the edited text.
void ViewController::customMetadataDidEnd(int returnCode, const QString& text) {
    if (returnCode == QDialog::Accepted) patternfeed::customMetadataDidEnd(text.toStdString());
}

}  // namespace patternfeed
