// The side drawer of the main window: the stream's properties at a glance, refreshed every
// second while it is open.
#pragma once

#include <QDockWidget>

class QLabel;

namespace feedviewer {

struct StreamInfo;

class DrawerController final : public QDockWidget {
    Q_OBJECT
public:
    DrawerController(const StreamInfo& stream, QMainWindow* parent);
    void setupLeftDrawer();
    void openLeftDrawer();
    void closeLeftDrawer();
    void toggleLeftDrawer();

private:
    const StreamInfo& stream_;
    QMainWindow* myParentWindow_;
    void showStreamSummary();

    QLabel* contents_;
};

}  // namespace feedviewer
