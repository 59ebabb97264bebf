// The source pop-up: reports when its list opens and closes, so that discovery holds the list
// still while the user browses it.
#pragma once

#include <QComboBox>

#include <functional>

namespace feedviewer {

class SourceMenu final : public QComboBox {
    Q_OBJECT
public:
    SourceMenu(std::function<void(bool open)> tracking, QWidget* parent = nullptr);
    void showPopup() override;
    void hidePopup() override;
    // The list index of the item shown as selected, or -1.
    int selectedTag() const { return currentIndex() >= 0 ? currentData().toInt() : -1; }

private:
    std::function<void(bool)> tracking_;
};

}  // namespace feedviewer
