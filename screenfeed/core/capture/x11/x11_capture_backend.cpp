/*
 * Joins the X11 pieces behind the CaptureBackend interface. Window list, pointer and grabs share
 * one connection, while the desktop watcher opens its own from the stored display name. A grab
 * reads into shared memory and hands that memory out directly when the size fits, or pads it in a
 * separate buffer when it does not. The returned images point into buffers the backend owns, so a
 * later grab may overwrite them. The factory at the end checks what the server offers before it
 * gives out a backend.
 */
#include "capture/x11/x11_capture_backend.h"

#include <xcb/shm.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "capture/x11/composite_window.h"
#include "capture/x11/desktop_space.h"
#include "capture/x11/ewmh_window_list.h"
#include "capture/x11/own_window_composer.h"
#include "capture/x11/pointer_position.h"
#include "capture/x11/randr_screens.h"
#include "capture/x11/shm_image.h"
#include "capture/x11/xcb_connection.h"

namespace screenfeed {

namespace {

// Area and window grabs have separate shared images, so one does not disturb the other's unpadded
// result; padded results of both kinds share `assembled_`.
class X11CaptureBackend final : public CaptureBackend {
public:
    X11CaptureBackend(std::string display, std::unique_ptr<x11::XcbConnection> connection, ScreenScale scale)
        : display_(std::move(display)),
          connection_(std::move(connection)),
          scale_(std::move(scale)),
          windows_(connection_->get(), connection_->root()),
          area_image_(connection_->get()),
          window_image_(connection_->get()),
          composer_(connection_->get(), connection_->root(), windows_) {}

    // The constructor cannot report that Composite is missing, so the factory has to ask here
    // before using the object.
    bool ok() const { return windows_.ok(); }

    std::vector<ScreenInfo> screens() override {
        return x11::randrScreens(connection_->get(), connection_->screen(), scale_);
    }

    std::vector<WindowRecord> windowList() override { return x11::ewmhWindowList(*connection_); }

    std::optional<std::pair<int, int>> pointerPosition() override {
        return x11::pointerPosition(connection_->get(), connection_->root());
    }

    // Clips the area to the root first, because the server refuses a read that reaches outside the
    // drawable. An area at x -100 and 500 wide is read as x 0, 400 wide.
    std::optional<BackendImage> grabArea(const PixelRect& area, std::span<const std::uint32_t> excluded) override {
        const xcb_screen_t& screen = connection_->screen();
        const PixelRect root{0, 0, screen.width_in_pixels, screen.height_in_pixels};
        const int left = std::max(area.x, 0);
        const int top = std::max(area.y, 0);
        const PixelRect inside{left, top, std::min(area.x + area.width, root.width) - left,
                               std::min(area.y + area.height, root.height) - top};
        // An area wholly outside ends here: x 2000, width 100 on a root 1920 wide leaves 1920 -
        // 2000 = -80.
        if (area.width <= 0 || area.height <= 0 || inside.width <= 0 || inside.height <= 0) return std::nullopt;
        if (!area_image_.read(connection_->root(), inside)) return std::nullopt;
        // Nothing was clipped, so the shared memory is handed out without a copy.
        if (inside.x == area.x && inside.y == area.y && inside.width == area.width && inside.height == area.height) {
            composer_.compose(area_image_.pixels(), area.width * 4, area, excluded);
            return BackendImage{area_image_.pixels(), area.width, area.height, area.width * 4, true};
        }
        // An area reaching past the desktop: the part outside it is black.
        std::uint8_t* assembled = assembledImage(area.width, area.height);
        // The clipped picture moves by what was cut off at the left and top: with area.x = -100 it
        // starts at column 100.
        placeRows(area_image_.pixels(), inside.width, inside.height, assembled, area.width * 4, inside.x - area.x,
                  inside.y - area.y, false);
        // Composing comes after the padding, since the composer finds its pixels by their distance
        // from the corner of `area`, not of `inside`.
        composer_.compose(assembled, area.width * 4, area, excluded);
        return BackendImage{assembled, area.width, area.height, area.width * 4, true};
    }

    // The window is read out of its top-level window's picture, at the place placementOf gives. A
    // window larger than the requested size is cropped at the right and bottom.
    std::optional<BackendImage> grabWindow(std::uint32_t window, int width, int height) override {
        if (width <= 0 || height <= 0) return std::nullopt;
        const auto placement = windows_.placementOf(window);
        if (!placement) return std::nullopt;
        // Asking for 800 columns of a window 640 wide reads 640; the other 160 are padded below.
        const PixelRect content{placement->area.x, placement->area.y, std::min(width, placement->area.width),
                                std::min(height, placement->area.height)};
        if (!windows_.readTopLevel(placement->topLevel, content, window_image_)) return std::nullopt;
        if (content.width == width && content.height == height)
            return BackendImage{window_image_.pixels(), width, height, width * 4, true};
        // A fixed-size area larger than the window: the window at its top-left, transparent past it.
        std::uint8_t* assembled = assembledImage(width, height);
        // The window's alpha bytes are set to 0xff so that only the padding, still zero, is
        // transparent.
        placeRows(window_image_.pixels(), content.width, content.height, assembled, width * 4, 0, 0, true);
        return BackendImage{assembled, width, height, width * 4, false};
    }

    bool onActiveSpace(std::span<const std::uint32_t> windows) override {
        return x11::windowsOnCurrentDesktop(*connection_, std::vector<std::uint32_t>(windows.begin(), windows.end()));
    }

    void watchActiveSpace(std::function<void()> changed) override {
        // The old watcher is stopped and joined before a new one starts, so two never run
        // together. This must therefore not be called from within `changed`, where the thread
        // would be joining itself. An empty function just ends the watching.
        watcher_.reset();
        if (changed) watcher_ = std::make_unique<x11::DesktopWatcher>(display_, std::move(changed));
    }

private:
    // A zeroed image of the given size in memory kept between passes.
    std::uint8_t* assembledImage(int width, int height) {
        // Widening before the multiplication avoids int overflow: 30000 * 30000 * 4 is 3.6
        // billion.
        const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
        // The buffer never shrinks, and growing may move it, which invalidates the pointer in an
        // earlier padded image.
        if (assembled_.size() < bytes) assembled_.resize(bytes);
        std::memset(assembled_.data(), 0, bytes);
        return assembled_.data();
    }

    // Source rows are packed at 4 * width bytes. The caller must make sure that the picture fits
    // at x, y, because nothing is clipped here.
    static void placeRows(const std::uint8_t* source, int width, int height, std::uint8_t* destination,
                          int destination_bytes_per_row, int x, int y, bool make_opaque) {
        for (int row = 0; row < height; ++row) {
            std::uint8_t* out = destination + static_cast<std::size_t>(y + row) * destination_bytes_per_row +
                                static_cast<std::size_t>(x) * 4;
            std::memcpy(out, source + static_cast<std::size_t>(row) * width * 4, static_cast<std::size_t>(width) * 4);
            if (make_opaque)
                for (int column = 0; column < width; ++column) out[column * 4 + 3] = 0xff;
        }
    }

    std::string display_;
    // Declared before the members that use the connection: members are destroyed in reverse, so
    // the shared images can still detach through it.
    std::unique_ptr<x11::XcbConnection> connection_;
    ScreenScale scale_;
    x11::CompositeWindows windows_;
    x11::ShmImage area_image_;
    x11::ShmImage window_image_;
    x11::OwnWindowComposer composer_;
    std::vector<std::uint8_t> assembled_;
    // Declared last and so destroyed first: the watcher's thread has ended before the other
    // members go.
    std::unique_ptr<x11::DesktopWatcher> watcher_;
};

}  // namespace

// Each failed check sets `error` and returns null; on success `error` is left untouched. The
// connection is tested first because the later checks query it.
std::unique_ptr<CaptureBackend> createX11CaptureBackend(const std::string& display, ScreenScale scale,
                                                        std::string& error) {
    auto connection = std::make_unique<x11::XcbConnection>(display);
    if (!connection->ok()) {
        error = "cannot connect to the X server" + (display.empty() ? std::string() : " " + display);
        return nullptr;
    }
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection->get(), &xcb_shm_id);
    if (!shm || !shm->present) {
        error = "the X server offers no MIT-SHM";
        return nullptr;
    }
    // ShmImage::read rejects pictures of a lower depth, so every area grab would fail on such a
    // screen.
    if (connection->screen().root_depth < 24) {
        error = "the X screen's depth is below 24 bits";
        return nullptr;
    }
    // `connection` is empty after this move; from here on only the backend reaches the server.
    auto backend = std::make_unique<X11CaptureBackend>(display, std::move(connection), std::move(scale));
    if (!backend->ok()) {
        error = "the X server offers no Composite 0.2";
        return nullptr;
    }
    return backend;
}

}  // namespace screenfeed
