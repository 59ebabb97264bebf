// The crop area's arithmetic: the stored box and the area it puts back, the drag that follows the
// pointer, and the window placed around the area with its frame outside it.
#include <gtest/gtest.h>

#include "core/crop_frame.h"
#include "ui/cropWindow.h"

namespace screenfeed_test {
namespace {

using namespace screenfeed;

void expectArea(const PointRect& area, double x, double y, double width, double height) {
    EXPECT_DOUBLE_EQ(area.x, x);
    EXPECT_DOUBLE_EQ(area.y, y);
    EXPECT_DOUBLE_EQ(area.width, width);
    EXPECT_DOUBLE_EQ(area.height, height);
}

TEST(ScreenfeedCropFrame, TheResetBoxAndWhereItIsShown) {
    const PointRect area = cropAreaFromBox(CropBox{});
    // Left edge at 100 and bottom edge 100 below the top of the primary screen...
    expectArea(area, 100, 100 - 720, 1280, 720);
    EXPECT_DOUBLE_EQ(area.y + area.height, 100);
    // ...which leaves most of it above the screen: it is shown moved down to the top.
    expectArea(keptBelowTop(area, 0), 100, 0, 1280, 720);
    expectArea(keptBelowTop(PointRect{5, 40, 10, 10}, 0), 5, 40, 10, 10);
}

TEST(ScreenfeedCropFrame, TheBoxPutsTheAreaBackWhereItWas) {
    // An area whose bottom edge is 600 below the top of a 900-point screen (its bottom-left y is 300).
    const PointRect moved{25, 600 - 360, 640, 360};
    const CropBox box = cropBoxFromArea(moved);
    EXPECT_EQ(box.top, 600);
    EXPECT_EQ(box.left, 25);
    EXPECT_EQ(box.width, 640);
    EXPECT_EQ(box.height, 360);
    expectArea(cropAreaFromBox(box), 25, 240, 640, 360);
    // Whole points, truncated.
    const CropBox fractional = cropBoxFromArea(PointRect{10.7, 20.2, 100.9, 50.5});
    EXPECT_EQ(fractional.left, 10);
    EXPECT_EQ(fractional.top, 70);
    EXPECT_EQ(fractional.width, 100);
    EXPECT_EQ(fractional.height, 50);

    ScreenSenderSettings settings;
    storeCropBox(settings, box);
    EXPECT_EQ(settings.cropBoxTop, 600);
    EXPECT_EQ(cropBoxOf(settings).left, 25);
}

TEST(ScreenfeedCropFrame, AnAreaOfAHandEditedBoxIsShownAtAUsableSize) {
    expectArea(withUsableSize(PointRect{5, 6, -40, 3}), 5, 6, kMinCropAreaSide, kMinCropAreaSide);
    expectArea(withUsableSize(PointRect{5, 6, 100000, 9000}), 5, 6, kMaxCropAreaWidth, kMaxCropAreaHeight);
    expectArea(withUsableSize(PointRect{5, 6, 640, 360}), 5, 6, 640, 360);
}

TEST(ScreenfeedCropFrame, ADragFollowsThePointer) {
    CropDragTracker tracker;
    EXPECT_FALSE(tracker.dragging());
    tracker.begin(PointRect{100, 200, 640, 360}, 500, 400);
    EXPECT_TRUE(tracker.dragging());
    expectArea(tracker.currentArea(550, 380), 150, 180, 640, 360);
    expectArea(tracker.currentArea(500, 400), 100, 200, 640, 360);
    tracker.end();
    EXPECT_FALSE(tracker.dragging()) << "a mouse-up ends the drag, moved or not";
}

TEST(ScreenfeedCropFrame, TheWindowSurroundsTheArea) {
    const int frame = cropWindow::kFrameWidth;
    const PointRect area{100, 50, 640, 360};
    for (const QPoint primary : {QPoint(0, 0), QPoint(1920, 0)}) {
        const QRect geometry = cropWindow::windowGeometryForArea(area, primary);
        EXPECT_EQ(geometry, QRect(100 - frame + primary.x(), 50 - frame, 640 + 2 * frame, 360 + 2 * frame));
        expectArea(cropWindow::areaForWindowGeometry(geometry, primary), 100, 50, 640, 360);
    }
}

}  // namespace
}  // namespace screenfeed_test
