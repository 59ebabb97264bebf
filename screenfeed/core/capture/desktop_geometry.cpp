/*
 * Converts rectangles between desktop points and root pixels, using the origin and scale of a
 * single screen each time. Both screen lookups run the same nearest-rectangle search and differ
 * only in the rectangle they take from a screen. toPixels is told which screen to use, whereas
 * toPoints finds it from the rectangle's top-left pixel.
 */
#include "capture/desktop_geometry.h"

#include <cmath>
#include <limits>

namespace screenfeed {

namespace {

// Squared distance from (x, y) to the rectangle; 0 inside it.
double distanceSquared(double x, double y, double left, double top, double width, double height) {
    // Each axis contributes only the gap to the nearer edge. A place 30 to the right of the
    // rectangle and 40 below it gives 900 + 1600 = 2500.
    const double dx = x < left ? left - x : (x >= left + width ? x - (left + width) : 0);
    const double dy = y < top ? top - y : (y >= top + height ? y - (top + height) : 0);
    // The root is not needed, since squared distances rank the screens in the same order.
    return dx * dx + dy * dy;
}

template <typename Frame>
int nearestScreen(const std::vector<ScreenInfo>& screens, double x, double y, Frame frame) {
    // Stays -1 when the list is empty, so callers must test the index before using it.
    int best = -1;
    double best_distance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < static_cast<int>(screens.size()); ++i) {
        const auto [left, top, width, height] = frame(screens[i]);
        const double distance = distanceSquared(x, y, left, top, width, height);
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace

int screenAtPoint(const std::vector<ScreenInfo>& screens, double x, double y) {
    return nearestScreen(screens, x, y, [](const ScreenInfo& screen) { return screen.frame; });
}

int screenAtPixel(const std::vector<ScreenInfo>& screens, int x, int y) {
    return nearestScreen(screens, x, y, [](const ScreenInfo& screen) {
        // PointRect serves here only as a carrier of four doubles; the numbers in it are pixels.
        return PointRect{static_cast<double>(screen.pixels.x), static_cast<double>(screen.pixels.y),
                         static_cast<double>(screen.pixels.width), static_cast<double>(screen.pixels.height)};
    });
}

PixelRect toPixels(const PointRect& rect, const ScreenInfo& screen) {
    // With scale 2 and a screen whose left edge is 1920 in both systems, x = 2000 points becomes
    // 1920 + 80 * 2 = 2080 pixels. Position and size are rounded separately, halves away from
    // zero: a width of 25 points at scale 1.5 is 37.5 and becomes 38.
    const double scale = screen.backingScaleFactor;
    return PixelRect{static_cast<int>(std::lround(screen.pixels.x + (rect.x - screen.frame.x) * scale)),
                     static_cast<int>(std::lround(screen.pixels.y + (rect.y - screen.frame.y) * scale)),
                     static_cast<int>(std::lround(rect.width * scale)),
                     static_cast<int>(std::lround(rect.height * scale))};
}

PointRect toPoints(const PixelRect& rect, const std::vector<ScreenInfo>& screens) {
    const int index = screenAtPixel(screens, rect.x, rect.y);
    if (index < 0) return PointRect{double(rect.x), double(rect.y), double(rect.width), double(rect.height)};
    const ScreenInfo& screen = screens[index];
    // Must not be zero, as it divides below. One scale serves the whole rectangle, even where it
    // reaches onto another screen. The result is not rounded, so an odd pixel at scale 2 gives
    // half a point.
    const double scale = screen.backingScaleFactor;
    return PointRect{screen.frame.x + (rect.x - screen.pixels.x) / scale,
                     screen.frame.y + (rect.y - screen.pixels.y) / scale, rect.width / scale, rect.height / scale};
}

}  // namespace screenfeed
