#include "ui/SourceMenu.h"

namespace feedviewer {

SourceMenu::SourceMenu(std::function<void(bool)> tracking, QWidget* parent)
    : QComboBox(parent), tracking_(std::move(tracking)) {}

void SourceMenu::showPopup() {
    tracking_(true);
    QComboBox::showPopup();
}

void SourceMenu::hidePopup() {
    // Cleared before the chosen item's action runs: that action waits for the list.
    tracking_(false);
    QComboBox::hidePopup();
}

}  // namespace feedviewer
