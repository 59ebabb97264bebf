// The crop frame: a red frame that the user moves and resizes around the desktop area to send.
// The frame is drawn outside the area it marks and the area itself is a hole in the window (its
// shape), so what is under it shows through and the frame never appears in a capture. The
// crop-box settings follow every move and resize; during a drag the capture reads the area that
// follows the pointer (getCurrentFrameDuringMove).
//
// Threads: UI thread only, like the capture pass that reads it.
#pragma once

#include <QPoint>
#include <QWidget>

#include "capture/capture_types.h"
#include "core/crop_frame.h"
#include "core/screen_sender_settings.h"

namespace screenfeed {

class cropWindow : public QWidget {
    Q_OBJECT
public:
    // The width of the frame around the area, in points.
    static constexpr int kFrameWidth = 10;

    cropWindow(ScreenSenderSettings& settings, QWidget* main_window);
    ~cropWindow() override;

    // Places the window from the crop box, moved down where needed so that the whole frame is
    // below the top of the primary screen.
    void windowDidLoad();
    // Installs the program-local watch of left-mouse-up that ends a drag.
    void awakeFromNib();
    // Crop box back to 1280 x 720, left 100, bottom 100 below the top, and the window with it.
    void pleaseResetCropBoundaries();

    // The area inside the frame now: the one that follows the pointer during a drag.
    PointRect currentArea();
    PointRect getCurrentFrameDuringMove();
    bool dragging() const { return tracker_.dragging(); }

    // The window's place for an area, and the area of a window's place, in Qt's global points.
    static QRect windowGeometryForArea(const PointRect& area, QPoint primary_top_left);
    static PointRect areaForWindowGeometry(const QRect& geometry, QPoint primary_top_left);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum Edge { kNoEdge = 0, kRightEdge = 1, kBottomEdge = 2 };

    void windowWillMove(QPoint pointer);
    void windowDidMove();
    void windowDidResize();
    void mouseDown();
    void setArea(const PointRect& area);
    int edgesAt(QPoint local) const;
    static QPoint primaryTopLeft();

    ScreenSenderSettings& settings_;
    QWidget* main_window_;
    CropDragTracker tracker_;
    int resize_edges_ = kNoEdge;
    QPoint resize_origin_;
    QRect resize_start_geometry_;
    bool placing_ = false;  // setGeometry of our own: not the user's move
};

}  // namespace screenfeed
