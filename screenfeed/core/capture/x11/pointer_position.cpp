/*
 * Asks the server for the pointer in one blocking round trip.
 */
#include "capture/x11/pointer_position.h"

#include "capture/x11/xcb_connection.h"

namespace screenfeed::x11 {

std::optional<std::pair<int, int>> pointerPosition(xcb_connection_t* connection, xcb_window_t root) {
    const auto reply = takeReply(xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr));
    // On another screen the coordinates would be relative to that screen's root, not this one.
    if (!reply || !reply->same_screen) return std::nullopt;
    return std::make_pair(int(reply->root_x), int(reply->root_y));
}

}  // namespace screenfeed::x11
