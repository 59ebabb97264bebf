// One connection to the X server with the atoms capture asks about, and the small helpers its
// mechanisms share for replies and window properties.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace screenfeed::x11 {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename ReplyType>
Reply<ReplyType> takeReply(ReplyType* reply) {
    return Reply<ReplyType>(reply, &std::free);
}

struct Atoms {
    xcb_atom_t clientListStacking, currentDesktop, wmDesktop, wmPid, wmName, utf8String, wmState, stateAbove,
        stateBelow, windowType, typeDesktop, typeDock;
};

class XcbConnection {
public:
    // Connects to `display` (DISPLAY when empty); check ok() before use.
    explicit XcbConnection(const std::string& display);
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    bool ok() const { return connection_ != nullptr; }
    xcb_connection_t* get() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t root() const { return screen_->root; }
    const Atoms& atoms() const { return atoms_; }

    xcb_atom_t atom(const char* name) const;

private:
    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
    Atoms atoms_{};
};

// A property's 32-bit values (CARDINAL, ATOM, WINDOW); empty when absent.
std::vector<std::uint32_t> cardinalsOf(xcb_get_property_reply_t* reply);
// A property's bytes as text; nothing when absent.
std::optional<std::string> textOf(xcb_get_property_reply_t* reply);

// Asks for a property of up to `max_values` 32-bit units of any type.
xcb_get_property_cookie_t askProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                      std::uint32_t max_values);

// The window's ancestor that is a child of the root (the window manager's frame, or the window itself
// when it is not reparented); XCB_WINDOW_NONE when the window has gone.
xcb_window_t topLevelOf(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root);

}  // namespace screenfeed::x11
