/*
 * Draws the crop frame, lets the user move or resize it and keeps the crop box in the settings
 * equal to the area inside it. Every placement made here goes through setArea, which converts the
 * area to window geometry, cuts the hole and stores the result. A press on the right or bottom
 * edge starts a resize; a press elsewhere on the frame starts a drag held by the tracker. The
 * application-wide event filter ends that drag, so awakeFromNib must have run first.
 */
#include "ui/cropWindow.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>

namespace screenfeed {
namespace {

const QColor kFrameColour(220, 30, 30);

}  // namespace

cropWindow::cropWindow(ScreenSenderSettings& settings, QWidget* main_window)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), settings_(settings), main_window_(main_window) {
    setWindowTitle(QStringLiteral("Screenfeed Crop Area"));
    // A window of its own at the normal level, which the main window may cover; closing the main
    // window ends the program whether the frame is shown or not.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Without tracking, move events come only while a button is held, and the cursor shape could
    // not follow the edges.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

cropWindow::~cropWindow() { qApp->removeEventFilter(this); }

// With no primary screen the origin falls back to (0, 0).
QPoint cropWindow::primaryTopLeft() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().topLeft() : QPoint();
}

// Grows the area by the frame on each side and shifts it from the primary screen's origin to
// global points. With that origin at (0, 0), an area at (100, 200) of 1280 x 720 gives a window at
// (90, 190) of 1300 x 740. Fractions are cut off.
QRect cropWindow::windowGeometryForArea(const PointRect& area, QPoint primary_top_left) {
    return QRect(static_cast<int>(area.x) - kFrameWidth + primary_top_left.x(),
                 static_cast<int>(area.y) - kFrameWidth + primary_top_left.y(),
                 static_cast<int>(area.width) + 2 * kFrameWidth, static_cast<int>(area.height) + 2 * kFrameWidth);
}

// The exact inverse for whole numbers: (90, 190) of 1300 x 740 gives back (100, 200) of 1280 x
// 720.
PointRect cropWindow::areaForWindowGeometry(const QRect& geometry, QPoint primary_top_left) {
    return {static_cast<double>(geometry.x() + kFrameWidth - primary_top_left.x()),
            static_cast<double>(geometry.y() + kFrameWidth - primary_top_left.y()),
            static_cast<double>(geometry.width() - 2 * kFrameWidth),
            static_cast<double>(geometry.height() - 2 * kFrameWidth)};
}

void cropWindow::windowDidLoad() {
    setArea(keptBelowTop(withUsableSize(cropAreaFromBox(cropBoxOf(settings_))), kFrameWidth));
}

void cropWindow::awakeFromNib() { qApp->installEventFilter(this); }

// Placing the window again also writes the box back through setArea, so any adjustment made on the
// way is stored.
void cropWindow::pleaseResetCropBoundaries() {
    storeCropBox(settings_, CropBox{});
    windowDidLoad();
}

// While placing_ is set, moveEvent and resizeEvent do not treat the change as the user's;
// otherwise a plain move by code could also raise the main window.
void cropWindow::setArea(const PointRect& area) {
    placing_ = true;
    setGeometry(windowGeometryForArea(area, primaryTopLeft()));
    placing_ = false;
    // The area is a hole: only the frame around it belongs to the window.
    const QRect whole(QPoint(0, 0), size());
    // A 1300 x 740 window keeps a 10-point border around a 1280 x 720 hole. The mask depends on
    // the size, so it is rebuilt on each placement.
    setMask(QRegion(whole).subtracted(QRegion(whole.adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth))));
    // Reads the geometry back instead of storing the request, so the setting matches the window
    // after rounding.
    storeCropBox(settings_, cropBoxFromArea(areaForWindowGeometry(geometry(), primaryTopLeft())));
}

// During a drag the pointer gives the area, so a reader need not wait for the window to catch up.
PointRect cropWindow::currentArea() {
    if (tracker_.dragging()) return getCurrentFrameDuringMove();
    return areaForWindowGeometry(geometry(), primaryTopLeft());
}

PointRect cropWindow::getCurrentFrameDuringMove() {
    const QPoint pointer = QCursor::pos();
    return tracker_.currentArea(pointer.x(), pointer.y());
}

void cropWindow::windowWillMove(QPoint pointer) {
    tracker_.begin(areaForWindowGeometry(geometry(), primaryTopLeft()), pointer.x(), pointer.y());
}

void cropWindow::windowDidMove() {
    storeCropBox(settings_, cropBoxFromArea(areaForWindowGeometry(geometry(), primaryTopLeft())));
}

void cropWindow::windowDidResize() {
    if (main_window_) {
        main_window_->raise();
        main_window_->activateWindow();
    }
    windowDidMove();
}

void cropWindow::mouseDown() {
    if (main_window_) main_window_->raise();
}

// Only the right and bottom strips resize, which keeps the top left corner fixed. In a 1300-point
// width, x from 1290 on is the right edge; the corner sets both bits.
int cropWindow::edgesAt(QPoint local) const {
    int edges = kNoEdge;
    if (local.x() >= width() - kFrameWidth) edges |= kRightEdge;
    if (local.y() >= height() - kFrameWidth) edges |= kBottomEdge;
    return edges;
}

void cropWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kFrameColour);
    painter.setPen(kFrameColour.darker(160));
    // The darker line runs along the frame's innermost points, at x 9 and 1290 in a 1300-point
    // window, just outside the hole.
    painter.drawRect(rect().adjusted(kFrameWidth - 1, kFrameWidth - 1, -kFrameWidth, -kFrameWidth));
}

// Edge positions are local to the window, but the starting pointer is global, because the window
// itself moves during the gesture.
void cropWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    mouseDown();
    resize_edges_ = edgesAt(event->position().toPoint());
    if (resize_edges_ != kNoEdge) {
        resize_origin_ = event->globalPosition().toPoint();
        resize_start_geometry_ = geometry();
        return;
    }
    windowWillMove(event->globalPosition().toPoint());
}

void cropWindow::mouseMoveEvent(QMouseEvent* event) {
    if (tracker_.dragging()) {
        const QPoint pointer = event->globalPosition().toPoint();
        setArea(tracker_.currentArea(pointer.x(), pointer.y()));
        windowDidMove();
        return;
    }
    if (resize_edges_ != kNoEdge && (event->buttons() & Qt::LeftButton)) {
        // Measured from the press and applied to the geometry of that moment, so size limits and
        // rounding do not add up over many events. Moving 50 right turns a 1300-point window into
        // 1350, an area of 1330.
        const QPoint moved = event->globalPosition().toPoint() - resize_origin_;
        QRect resized = resize_start_geometry_;
        if (resize_edges_ & kRightEdge) resized.setWidth(resized.width() + moved.x());
        if (resize_edges_ & kBottomEdge) resized.setHeight(resized.height() + moved.y());
        setArea(withUsableSize(areaForWindowGeometry(resized, primaryTopLeft())));
        // Called directly because placing_ held back the handling in resizeEvent.
        windowDidResize();
        return;
    }
    const int edges = edgesAt(event->position().toPoint());
    setCursor(edges == (kRightEdge | kBottomEdge) ? Qt::SizeFDiagCursor
              : edges == kRightEdge               ? Qt::SizeHorCursor
              : edges == kBottomEdge              ? Qt::SizeVerCursor
                                                  : Qt::SizeAllCursor);
}

// Ends a resize only; a drag is ended by eventFilter, which sees the release before this handler.
void cropWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) resize_edges_ = kNoEdge;
}

void cropWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!placing_) windowDidMove();
}

void cropWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!placing_) windowDidResize();
}

// Sees left releases anywhere in the program, so a drag ends even if another widget gets the
// event. The base class call lets the event continue to its receiver.
bool cropWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        tracker_.end();
    return QWidget::eventFilter(watched, event);
}

}  // namespace screenfeed
