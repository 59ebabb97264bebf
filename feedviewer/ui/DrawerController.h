// The side drawer of the main window: the stream's properties at a glance, refreshed every
// second while it is open.
#pragma once

#include <QDockWidget>

class QLabel;

namespace feedviewer {

class DrawerController final : public QDockWidget {
    Q_OBJECT
public:
    explicit DrawerController(QMainWindow* parent);
    void setupLeftDrawer();
    void openLeftDrawer();
    void closeLeftDrawer();
    void toggleLeftDrawer();

private:
    QMainWindow* myParentWindow_;
    void showStreamSummary();

    QLabel* contents_;
};

}  // namespace feedviewer
