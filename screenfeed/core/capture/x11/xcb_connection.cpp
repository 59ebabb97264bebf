/*
 * Opens a connection to the X server, resolves a fixed set of atoms on it once, and offers free
 * helpers that turn property replies into plain values. A caller sends a request with askProperty,
 * collects the reply and passes it to cardinalsOf or textOf. Both accept a null reply, so a failed
 * request reads like an absent property. Replies collected here go through takeReply, which frees
 * them on every return path.
 */
#include "capture/x11/xcb_connection.h"

#include <cstring>

namespace screenfeed::x11 {

XcbConnection::XcbConnection(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, and that object still has to be released.
    // connection_ then stays null, which is what ok() reports.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    // Takes the first screen of the setup data. The pointer refers to memory owned by the
    // connection, so it is valid only until the disconnect.
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    // Filled by position: the order must match the fields of Atoms. Each lookup waits for its own
    // reply.
    atoms_ = Atoms{atom("_NET_CLIENT_LIST_STACKING"), atom("_NET_CURRENT_DESKTOP"), atom("_NET_WM_DESKTOP"),
                   atom("_NET_WM_PID"), atom("_NET_WM_NAME"), atom("UTF8_STRING"), atom("_NET_WM_STATE"),
                   atom("_NET_WM_STATE_ABOVE"), atom("_NET_WM_STATE_BELOW"), atom("_NET_WM_WINDOW_TYPE"),
                   atom("_NET_WM_WINDOW_TYPE_DESKTOP"), atom("_NET_WM_WINDOW_TYPE_DOCK")};
}

XcbConnection::~XcbConnection() {
    if (connection_) xcb_disconnect(connection_);
}

xcb_atom_t XcbConnection::atom(const char* name) const {
    // The 0 asks the server to create the atom when it does not exist yet, so NONE here means that
    // the request failed.
    const auto reply = takeReply(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<std::uint32_t> cardinalsOf(xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    // The length is in bytes: 12 bytes make 3 values.
    return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply) / 4);
}

std::optional<std::string> textOf(xcb_get_property_reply_t* reply) {
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply)));
}

xcb_get_property_cookie_t askProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                      std::uint32_t max_values) {
    // The limit counts 4-byte units for text too: 64 allows up to 256 bytes.
    return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, max_values);
}

xcb_window_t topLevelOf(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root) {
    // Window trees are shallow; the bound keeps a server that answers oddly from holding us.
    for (int depth = 0; depth < 64; ++depth) {
        const auto tree = takeReply(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree) return XCB_WINDOW_NONE;
        // For a client inside a frame, the first pass moves up to the frame and the second finds
        // the root as its parent, so the frame is returned.
        if (tree->parent == root) return window;
        // Only a root has no parent, so starting from the root itself, or under another root, ends
        // here.
        if (tree->parent == XCB_WINDOW_NONE) return XCB_WINDOW_NONE;
        window = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

}  // namespace screenfeed::x11
