// Pictures read from the X server through MIT-SHM: the server writes the pixels of a drawable
// (the root window, or a window's Composite pixmap) straight into memory we share with it.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

#include "capture/capture_types.h"

namespace screenfeed::x11 {

class ShmImage {
public:
    explicit ShmImage(xcb_connection_t* connection) : connection_(connection) {}
    ~ShmImage();
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    // Reads `area` of `drawable` (32 bits per pixel, rows of 4 * width bytes); false when the
    // server refused (the area is not inside the drawable, the drawable has gone). The segment
    // grows to the largest picture asked for and is kept.
    bool read(xcb_drawable_t drawable, const PixelRect& area);

    std::uint8_t* pixels() const { return pixels_; }

private:
    bool reserve(std::size_t bytes);
    void release();

    xcb_connection_t* connection_;
    std::uint8_t* pixels_ = nullptr;
    std::size_t size_ = 0;
    std::uint32_t segment_ = 0;
};

}  // namespace screenfeed::x11
