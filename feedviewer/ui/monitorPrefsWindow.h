// The preferences window: the settings a user may change by hand. Done saves them.
#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;

namespace feedviewer {

class monitorPrefsWindow final : public QWidget {
    Q_OBJECT
public:
    // `save` writes the settings record to the store.
    monitorPrefsWindow(std::function<void()> save, QWidget* parent = nullptr);
    void showMe();
    void hideMe();
    void userPressedDone();

private:
    void fillFromSettings();

    std::function<void()> save_;
    QLineEdit* recordPath_;
    QLineEdit* accessList_;
    QLineEdit* bannerAddress_;
    QLineEdit* versionCheckAddress_;
};

}  // namespace feedviewer
