/*
 * Edits four text settings in a form and writes them back only when Done is pressed. showMe copies
 * the settings into the fields, and userPressedDone copies the fields into the settings, hides the
 * window and calls the save function. The window works on the caller's settings record by
 * reference, so that record must outlive it.
 */
#include "ui/monitorPrefsWindow.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/fixed_text.h"
#include "core/monitor_settings.h"

namespace feedviewer {

monitorPrefsWindow::monitorPrefsWindow(MonitorSettings& settings, std::function<void()> save, QWidget* parent)
    : QWidget(parent, Qt::Window),
      settings_(settings),
      save_(std::move(save)),
      recordPath_(new QLineEdit(this)),
      accessList_(new QLineEdit(this)),
      bannerAddress_(new QLineEdit(this)),
      versionCheckAddress_(new QLineEdit(this)) {
    setWindowTitle("Feedviewer Preferences");
    setObjectName("monitorPrefsWindow");
    accessList_->setPlaceholderText("addresses separated by commas");
    versionCheckAddress_->setPlaceholderText("no update check");

    auto* form = new QFormLayout;
    form->addRow("Still folder:", recordPath_);
    form->addRow("Extra source addresses:", accessList_);
    form->addRow("", new QLabel("Used by the source list from the next start.", this));
    form->addRow("Banner page:", bannerAddress_);
    form->addRow("Update check address:", versionCheckAddress_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* done = buttons->addButton("Done", QDialogButtonBox::AcceptRole);
    done->setObjectName("doneButton");
    connect(done, &QPushButton::clicked, this, &monitorPrefsWindow::userPressedDone);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    resize(560, 220);
}

// Runs at each showMe, so edits left behind by closing the window without Done are dropped the
// next time it opens.
void monitorPrefsWindow::fillFromSettings() {
    const MonitorSettings& s = settings_;
    recordPath_->setText(QString::fromStdString(s.recordPath));
    accessList_->setText(QString::fromStdString(s.theRVXAccessList));
    bannerAddress_->setText(QString::fromStdString(s.bannerAddress));
    versionCheckAddress_->setText(QString::fromStdString(s.versionCheckAddress));
}

void monitorPrefsWindow::showMe() {
    fillFromSettings();
    show();
    // show() does nothing for a window that is already open but covered; raise and activateWindow
    // bring it forward.
    raise();
    activateWindow();
}

void monitorPrefsWindow::hideMe() { hide(); }

void monitorPrefsWindow::userPressedDone() {
    MonitorSettings& s = settings_;
    // Each text is cut to the size of its field before it is stored.
    s.recordPath = cutToField(recordPath_->text().toStdString(), kRecordPathSize);
    s.theRVXAccessList = cutToField(accessList_->text().toStdString(), kAccessListSize);
    s.bannerAddress = cutToField(bannerAddress_->text().toStdString(), kAddressSettingSize);
    s.versionCheckAddress = cutToField(versionCheckAddress_->text().toStdString(), kAddressSettingSize);
    hideMe();
    // Called last, when the record holds the new values. It must not be empty, as calling an empty
    // std::function throws.
    save_();
}

}  // namespace feedviewer
