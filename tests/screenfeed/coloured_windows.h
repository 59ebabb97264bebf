// Windows of known colours on an X server, for what capture should see: each a plain rectangle
// placed by the test itself (override-redirect, so no window manager moves it).
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace screenfeed_test {

class ColouredWindows {
public:
    explicit ColouredWindows(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {}
    ~ColouredWindows() { xcb_disconnect(connection_); }
    ColouredWindows(const ColouredWindows&) = delete;
    ColouredWindows& operator=(const ColouredWindows&) = delete;

    bool connected() const { return xcb_connection_has_error(connection_) == 0; }

    // A rectangle of colour 0xRRGGBB at (x, y) of the root window; returns once it is on screen.
    std::uint32_t add(int x, int y, int width, int height, std::uint32_t rgb) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t window = xcb_generate_id(connection_);
        const std::uint32_t values[] = {rgb, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window);
        xcb_clear_area(connection_, 0, window, 0, 0, 0, 0);
        // A round trip: the window is mapped and painted when the reply comes.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        return window;
    }

private:
    xcb_connection_t* connection_;
};

}  // namespace screenfeed_test
