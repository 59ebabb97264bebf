/*
 * Starts an X server with openbox on it and drives both over a single xcb connection. The
 * constructor brings up the display, the window manager and the connection in that order, and
 * ready() must be true before anything else is used. Requests go either straight to the server or,
 * as client messages, to the window manager, which acts on them in its own time. Methods that
 * depend on it therefore poll the properties it publishes until the change shows or a time limit
 * passes, so that tests can look at the result at once.
 */
#include "test_desktop.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace screenfeed::test {

namespace {

// Replies from xcb are allocated with malloc and belong to the caller, so they need free rather
// than delete. A failed request gives a null reply, for which the deleter is not called.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> take(T* reply) {
    return Reply<T>(reply, &std::free);
}

// Checks every 20 ms, and once more after the deadline, so a condition that comes true during the
// last sleep still counts.
bool waitFor(const auto& condition, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// Reads a property of 32-bit values: numbers, atoms or window ids alike. The result is empty when
// the property is absent, has another format or cannot be read. The limit of 4096 counts 4-byte
// units, so it is also the largest number of values returned.
std::vector<std::uint32_t> cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    const auto reply = take(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// The server handles one connection's requests in order, so once this reply arrives all earlier
// requests have been processed. It says nothing about whether the window manager has reacted to
// them.
void roundTrip(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace

TestDesktop::TestDesktop(const std::string& screen) : display_(screen) {
    // Without a display name there is nothing to connect to: connection_ stays null and ready_
    // false.
    if (display_.name().empty()) return;
    window_manager_ = std::make_unique<rvx::test::ChildProcess>(
        std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, std::vector<std::string>{"DISPLAY=" + display_.name()});
    // xcb_connect returns a connection object even on failure, so the error has to be asked for,
    // and the destructor disconnects it in either case.
    connection_ = xcb_connect(display_.name().c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // The window manager publishes both root properties as it starts, and the desktop counts as
    // ready only when both can be read.
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t desktops = atom("_NET_CURRENT_DESKTOP");
    ready_ = waitFor([&] { return !cardinals(connection_, root_, check).empty() && !cardinals(connection_, root_, desktops).empty(); },
                     15'000);
}

// Closes the connection first, then ends the window manager. The display goes last, because
// display_ is declared before the other members and so is destroyed after them.
TestDesktop::~TestDesktop() {
    if (connection_) xcb_disconnect(connection_);
    window_manager_.reset();
}

// Creates the atom if the server does not know it yet. Each call waits for a reply, and a failure
// gives XCB_ATOM_NONE.
xcb_atom_t TestDesktop::atom(const char* name) const {
    const auto reply =
        take(xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Both checks are needed: the client list shows that the window manager has taken the window over,
// and the map state that it and all its ancestors are mapped.
bool TestDesktop::isManagedAndViewable(xcb_window_t window) const {
    const std::vector<std::uint32_t> clients = cardinals(connection_, root_, atom("_NET_CLIENT_LIST_STACKING"));
    if (std::find(clients.begin(), clients.end(), window) == clients.end()) return false;
    const auto attributes =
        take(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

xcb_window_t TestDesktop::openWindow(const WindowPlan& plan) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    const std::uint32_t values[] = {plan.rgb};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, static_cast<std::int16_t>(plan.x),
                      static_cast<std::int16_t>(plan.y), static_cast<std::uint16_t>(plan.width),
                      static_cast<std::uint16_t>(plan.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL, values);
    // WM_CLASS holds two strings, instance then class, each ended by a zero byte. "Editor" gives 7
    // + 7 = 14 bytes, and the zeros are added as counted strings because a plain literal would
    // stop at them.
    const std::string wm_class = "tester" + std::string(1, '\0') + plan.application + std::string(1, '\0');
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(plan.name.size()), plan.name.data());
    if (plan.pid > 0) {
        const std::uint32_t pid = static_cast<std::uint32_t>(plan.pid);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    // Placed where asked (user position and size) and without the window manager's frame.
    std::uint32_t size_hints[18] = {};
    size_hints[0] = 1 | 2;  // USPosition | USSize
    size_hints[1] = static_cast<std::uint32_t>(plan.x);
    size_hints[2] = static_cast<std::uint32_t>(plan.y);
    size_hints[3] = static_cast<std::uint32_t>(plan.width);
    size_hints[4] = static_cast<std::uint32_t>(plan.height);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        18, size_hints);
    const std::uint32_t motif_hints[5] = {2, 0, 0, 0, 0};  // decorations given: none
    const xcb_atom_t motif = atom("_MOTIF_WM_HINTS");
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, motif, motif, 32, 5, motif_hints);
    // The state is set before mapping so that the window manager finds it when it takes the window
    // over. If both flags are set, above wins.
    if (plan.above || plan.below) {
        const std::uint32_t state = atom(plan.above ? "_NET_WM_STATE_ABOVE" : "_NET_WM_STATE_BELOW");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &state);
    }
    // A window mapped while the window manager is still starting up can be missed; mapping it
    // again hands it over.
    bool managed = false;
    // Up to four attempts of 2.5 seconds each, so a window that is never taken over costs about
    // ten seconds.
    for (int attempt = 0; attempt < 4 && !managed; ++attempt) {
        if (attempt > 0) xcb_unmap_window(connection_, window);
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
        managed = waitFor([&] { return isManagedAndViewable(window); }, 2'500);
    }
    if (!managed) return 0;
    // The window manager may still be moving it into place.
    waitFor([&] {
        // The outcome of this wait is not checked: a window that ends up elsewhere is still
        // returned after three seconds, and only one that was never managed gives 0.
        const std::vector<int> geometry = rootGeometry(window);
        return geometry == std::vector<int>{plan.x, plan.y, plan.width, plan.height};
    }, 3'000);
    roundTrip(connection_);
    return window;
}

// Waits until the window has left the window manager's list, so that it does not turn up in what a
// following test reads.
void TestDesktop::closeWindow(xcb_window_t window) {
    xcb_destroy_window(connection_, window);
    roundTrip(connection_);
    waitFor([&] {
        const std::vector<std::uint32_t> clients = cardinals(connection_, root_, atom("_NET_CLIENT_LIST_STACKING"));
        return std::find(clients.begin(), clients.end(), window) == clients.end();
    }, 5'000);
}

// Sends a request in the form window managers listen for: a client message to the root window with
// both substructure masks. At most five values fit, and unused ones stay 0. The round trip covers
// only delivery, so callers wait for the effect themselves.
void TestDesktop::sendToWindowManager(xcb_window_t window, xcb_atom_t type, std::vector<std::uint32_t> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (std::size_t i = 0; i < data.size() && i < 5; ++i) event.data.data32[i] = data[i];
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    roundTrip(connection_);
}

// Asks for activation and also restacks the window directly. The stacking list runs from bottom to
// top, so the window is on top once it is the last entry.
void TestDesktop::raise(xcb_window_t window) {
    sendToWindowManager(window, atom("_NET_ACTIVE_WINDOW"), {2, XCB_CURRENT_TIME, 0});
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    roundTrip(connection_);
    waitFor([&] {
        const std::vector<std::uint32_t> clients = cardinals(connection_, root_, atom("_NET_CLIENT_LIST_STACKING"));
        return !clients.empty() && clients.back() == window;
    }, 3'000);
}

void TestDesktop::warpPointer(int x, int y) {
    // With no source window the move is unconditional, and with the root as destination x and y
    // are absolute positions.
    xcb_warp_pointer(connection_, XCB_WINDOW_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    roundTrip(connection_);
}

bool TestDesktop::switchToDesktop(std::uint32_t desktop) {
    sendToWindowManager(root_, atom("_NET_CURRENT_DESKTOP"), {desktop, XCB_CURRENT_TIME});
    return waitFor([&] {
        const std::vector<std::uint32_t> current = cardinals(connection_, root_, atom("_NET_CURRENT_DESKTOP"));
        return !current.empty() && current[0] == desktop;
    }, 5'000);
}

// The window manager records the new desktop in the window's own property, which is what the wait
// reads.
void TestDesktop::moveToDesktop(xcb_window_t window, std::uint32_t desktop) {
    sendToWindowManager(window, atom("_NET_WM_DESKTOP"), {desktop, 2});
    waitFor([&] {
        const std::vector<std::uint32_t> value = cardinals(connection_, window, atom("_NET_WM_DESKTOP"));
        return !value.empty() && value[0] == desktop;
    }, 5'000);
}

// A window's own x and y are relative to its parent, which may be a frame, so its origin is
// translated to the root instead. The result is x, y, width and height, or empty if the window
// cannot be read.
std::vector<int> TestDesktop::rootGeometry(xcb_window_t window) const {
    const auto geometry = take(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    const auto origin = take(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    if (!geometry || !origin) return {};
    return {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

// The process does nothing but exist for up to ten minutes, which gives test windows a living pid
// other than the test's own.
std::unique_ptr<rvx::test::ChildProcess> TestDesktop::startOwnerProcess() const {
    return std::make_unique<rvx::test::ChildProcess>(std::vector<std::string>{"/bin/sleep", "600"});
}

// Rows follow each other without padding: in a picture 10 pixels wide, (2, 1) starts at byte (10 +
// 2) * 4 = 48. Blue comes first in memory, so red is taken from the third byte.
std::uint32_t rgbAt(const std::uint8_t* pixels, int width, int x, int y) {
    const std::uint8_t* pixel = pixels + (static_cast<std::size_t>(y) * width + x) * 4;
    return static_cast<std::uint32_t>(pixel[2]) << 16 | static_cast<std::uint32_t>(pixel[1]) << 8 | pixel[0];
}

std::uint8_t alphaAt(const std::uint8_t* pixels, int width, int x, int y) {
    return pixels[(static_cast<std::size_t>(y) * width + x) * 4 + 3];
}

}  // namespace screenfeed::test
