// The preferences window: the settings a user may change by hand. Done saves them.
#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;

namespace feedviewer {

struct MonitorSettings;

class monitorPrefsWindow final : public QWidget {
    Q_OBJECT
public:
    // `save` writes the settings record to the store.
    monitorPrefsWindow(MonitorSettings& settings, std::function<void()> save, QWidget* parent = nullptr);
    void showMe();
    void hideMe();
    void userPressedDone();

private:
    void fillFromSettings();

    MonitorSettings& settings_;
    std::function<void()> save_;
    QLineEdit* recordPath_;
    QLineEdit* accessList_;
    QLineEdit* bannerAddress_;
    QLineEdit* versionCheckAddress_;
};

}  // namespace feedviewer
