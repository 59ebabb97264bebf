// A capture backend that behaves like an ideal desktop of one screen painted in one colour, so
// that the engine's passes, modes and sizes can be checked without an X server. The colour can be
// changed between passes; grabs of any area give that colour at the area's size.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/capture_backend.h"

namespace screenfeed_test {

struct Bgra {
    std::uint8_t b, g, r, a;
};

class PreparedDesktop final : public screenfeed::CaptureBackend {
public:
    // What the test changes while the engine runs.
    struct Controls {
        std::atomic<std::uint32_t> colour{0xff204060};  // A R G B
        std::atomic<int> grabs{0};
        std::vector<screenfeed::WindowRecord> windows;  // set before the engine lists them
    };

    // A screen of width x height points at `scale` pixels a point.
    PreparedDesktop(int width, int height, std::shared_ptr<Controls> controls, double scale = 1.0)
        : width_(width), height_(height), scale_(scale), controls_(std::move(controls)) {}

    std::vector<screenfeed::ScreenInfo> screens() override {
        screenfeed::ScreenInfo screen;
        screen.name = "PREPARED-1";
        screen.frame = {0, 0, static_cast<double>(width_), static_cast<double>(height_)};
        screen.pixels = {0, 0, static_cast<int>(width_ * scale_), static_cast<int>(height_ * scale_)};
        screen.backingScaleFactor = scale_;
        return {screen};
    }
    std::vector<screenfeed::WindowRecord> windowList() override { return controls_->windows; }
    std::optional<std::pair<int, int>> pointerPosition() override { return std::nullopt; }
    std::optional<screenfeed::BackendImage> grabArea(const screenfeed::PixelRect& area,
                                                     std::span<const std::uint32_t>) override {
        return paint(area.width, area.height);
    }
    std::optional<screenfeed::BackendImage> grabWindow(std::uint32_t, int width, int height) override {
        return paint(width, height);
    }
    bool onActiveSpace(std::span<const std::uint32_t>) override { return true; }
    void watchActiveSpace(std::function<void()>) override {}

private:
    std::optional<screenfeed::BackendImage> paint(int width, int height) {
        if (width <= 0 || height <= 0) return std::nullopt;
        const std::uint32_t argb = controls_->colour;
        const Bgra pixel{static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 8),
                         static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 24)};
        image_.assign(static_cast<std::size_t>(width) * height, pixel);
        ++controls_->grabs;
        return screenfeed::BackendImage{reinterpret_cast<const std::uint8_t*>(image_.data()), width, height, width * 4,
                                        false};
    }

    int width_, height_;
    double scale_;
    std::shared_ptr<Controls> controls_;
    std::vector<Bgra> image_;
};

}  // namespace screenfeed_test
