/*
 * Turns a capture request into a picture: getTheBitmap picks a screen, a crop area or a window,
 * converts its rectangle from points to pixels, has the backend grab it, then copies the bytes
 * into the caller's buffer and may blend the pointer on top. It chooses from the screen list that
 * refreshScreens last stored, so a changed display layout counts only after the next refresh. The
 * checks that can refuse a pass come before the copy, so a refused pass keeps the old picture.
 */
#include "capture/screen_capture.h"

#include <unistd.h>

#include <algorithm>

#include "capture/application_list.h"
#include "capture/desktop_geometry.h"
#include "capture/picture_copy.h"

namespace screenfeed {

namespace {

// A picture larger than the capture buffer would be dropped at the copy-out; it is not asked of
// the backend at all, so that a huge crop area costs no memory.
bool fitsCaptureBuffer(const PixelRect& area) {
    // Testing the signs first keeps a negative size from turning into a huge unsigned one in the
    // casts.
    return area.width > 0 && area.height > 0 &&
           static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height) * 4 <= kCaptureBufferSize;
}

// The size that a fixed-size scaling mode puts in place of the area's own, in points.
PointRect withScaledSize(PointRect area, int scaling_mode) {
    if (scaling_mode == kScaling1920x1080) {
        area.width = 1920;
        area.height = 1080;
    } else if (scaling_mode == kScaling1280x720) {
        area.width = 1280;
        area.height = 720;
    }
    return area;
}

}  // namespace

ScreenCapture::ScreenCapture(std::unique_ptr<CaptureBackend> backend, PointerOverlay overlay)
    : backend_(std::move(backend)), overlay_(std::move(overlay)) {
    refreshScreens();
}

const std::vector<ScreenInfo>& ScreenCapture::refreshScreens() {
    screens_ = backend_->screens();
    return screens_;
}

int ScreenCapture::maxScreenHeight() const {
    int height = 0;
    for (const ScreenInfo& screen : screens_) height = std::max(height, static_cast<int>(screen.frame.height));
    return height;
}

bool ScreenCapture::displayIsRetina() const {
    if (screens_.empty()) return false;
    // Starting at 1.0 means only a larger scale counts: screens at 1.0 and 2.0 give 2.0 and true.
    float largest = 1.0f;
    for (const ScreenInfo& screen : screens_) largest = std::max(largest, static_cast<float>(screen.backingScaleFactor));
    return largest != 1.0f;
}

std::vector<ApplicationEntry> ScreenCapture::buildApplicationList() {
    // The qualified name is needed: inside the class the member hides the free function of the
    // same name.
    return screenfeed::buildApplicationList(backend_->windowList(), screens_,
                                            OwnProgram{static_cast<std::int32_t>(::getpid()), own_windows_});
}

bool ScreenCapture::getTheBitmap(const CaptureRequest& request, const std::vector<ApplicationEntry>& applications,
                                 CaptureBuffer& buffer) {
    std::optional<BackendImage> image;
    PixelRect area;
    if (request.screenOrAppMode == kCaptureScreen) {
        if (screens_.empty()) return false;
        // An index out of range falls back to the first screen, which exists because an empty list
        // was refused above.
        const bool valid_screen = request.whichScreen >= 0 && request.whichScreen < static_cast<int>(screens_.size());
        const ScreenInfo* screen = &screens_[valid_screen ? request.whichScreen : 0];
        PointRect frame = screen->frame;
        if (request.cropWindow) {
            frame = request.cropArea;
            // A crop area takes the scale of the screen it starts on.
            screen = &screens_[screenAtPoint(screens_, frame.x, frame.y)];
        }
        area = toPixels(withScaledSize(frame, request.scalingMode), *screen);
        if (!fitsCaptureBuffer(area)) return false;
        image = backend_->grabArea(area, own_windows_);
    } else if (request.screenOrAppMode == kCaptureApplication) {
        if (applications.empty()) return false;
        const bool valid_index =
            request.applicationIndex >= 0 && request.applicationIndex < static_cast<int>(applications.size());
        const ApplicationEntry& application = applications[valid_index ? request.applicationIndex : 0];
        if (application.windows.empty()) return false;
        const WindowEntry& window = chooseCapturedWindow(application, request.fullScreenSpaceActive);
        const int screen = screenAtPoint(screens_, window.bounds.x, window.bounds.y);
        const PointRect bounds = withScaledSize(window.bounds, request.scalingMode);
        // With no screen under the window's corner there is no scale to apply, so points count as
        // pixels. The zero origin is enough, as grabWindow takes only the size.
        area = screen < 0 ? PixelRect{0, 0, int(bounds.width), int(bounds.height)} : toPixels(bounds, screens_[screen]);
        if (!fitsCaptureBuffer(area)) return false;
        image = backend_->grabWindow(window.windowNumber, area.width, area.height);
    }
    // This also ends a pass whose mode is neither screen nor application, since no image was asked
    // for.
    if (!image || image->bytesPerRow <= 4 || image->height <= 0) return false;
    const std::size_t row_bytes = static_cast<std::size_t>(image->bytesPerRow);
    const std::size_t length = row_bytes * static_cast<std::size_t>(image->height);
    if (length > kCaptureBufferSize) return false;

    buffer.allocate();
    if (!buffer.pixels) return false;
    // The width comes from the row stride, so any padding counts as picture: 7680 bytes make 1920
    // pixels, and 1080 such rows (8294400 bytes) give a height of 1080.
    const int width = image->bytesPerRow / 4;
    const int height = static_cast<int>(length / (row_bytes & ~std::size_t{3}));
    // Held until the return, so a reader under the same lock sees pixels, pointer and size change
    // together.
    const std::lock_guard lock(buffer.lock);
    copyPicture(image->data, length, image->opaque, buffer.pixels.get());
    if (request.screenOrAppMode == kCaptureScreen && request.showMouse) {
        // Subtracting the area's origin makes the tip relative to the picture: a pointer at x 2000
        // over an area starting at 1920 lands on column 80.
        if (const auto pointer = backend_->pointerPosition())
            overlay_.drawInto(buffer.pixels.get(), width, height, width * 4, pointer->first - area.x,
                              pointer->second - area.y, request.bigMouse);
    }
    buffer.width = width;
    buffer.height = height;
    return true;
}

bool ScreenCapture::ownWindowsOnActiveSpace() { return backend_->onActiveSpace(own_windows_); }

void ScreenCapture::watchActiveSpace(std::function<void()> changed) { backend_->watchActiveSpace(std::move(changed)); }

}  // namespace screenfeed
