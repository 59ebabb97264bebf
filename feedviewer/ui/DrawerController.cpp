/*
 * Shows a text summary of the stream in a dock at the main window's left side. The text is pulled:
 * it is built anew from the referenced StreamInfo on opening and then by a timer while the drawer
 * is visible. The StreamInfo must therefore outlive the drawer. The drawer starts hidden and joins
 * the dock area when it is opened.
 */
#include "ui/DrawerController.h"

#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include "core/stream_info.h"

namespace feedviewer {
namespace {
constexpr int kOpenWidth = 240;  // room for the summary's longest line, within 100 to 400
}  // namespace

DrawerController::DrawerController(const StreamInfo& stream, QMainWindow* parent)
    : QDockWidget("Stream", parent), stream_(stream), myParentWindow_(parent), contents_(new QLabel(this)) {
    setObjectName("leftDrawer");
    contents_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    contents_->setMargin(8);
    contents_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setWidget(contents_);
    setupLeftDrawer();
    auto* refresh = new QTimer(this);
    connect(refresh, &QTimer::timeout, this, [this] {
        // The timer keeps running while the drawer is closed, and this test saves building text
        // nobody sees.
        if (isVisible()) showStreamSummary();
    });
    refresh->start(1000);
    hide();
}

void DrawerController::setupLeftDrawer() {
    contents_->setMinimumSize(kOpenWidth, 100);
    contents_->setMaximumSize(400, 400);
    // Floating is left out of the features, so the drawer can be moved between dock areas but not
    // detached.
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
}

void DrawerController::openLeftDrawer() {
    // Adding it again on each opening brings the drawer back to the left side, even if the user
    // had moved it. The text is filled in before showing, so old values do not appear first.
    myParentWindow_->addDockWidget(Qt::LeftDockWidgetArea, this);
    showStreamSummary();
    show();
}

void DrawerController::closeLeftDrawer() { hide(); }

void DrawerController::toggleLeftDrawer() {
    // The widget itself is asked and no flag is kept, so closing by the dock's own button is
    // noticed too.
    if (isVisible())
        closeLeftDrawer();
    else
        openLeftDrawer();
}

void DrawerController::showStreamSummary() {
    contents_->setText(QString::fromStdString(streamSummaryText(stream_)));
}

}  // namespace feedviewer
