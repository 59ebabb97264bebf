/*
 * Has the X server keep top-level windows in off-screen pixmaps and reads pixels from those. The
 * constructor sets up the redirection that readTopLevel depends on, and ok_ turns true only once
 * the server has accepted it. placementOf turns a client window into a top-level and a rectangle,
 * the form in which readTopLevel takes them. The connection is borrowed and must outlive the
 * object.
 */
#include "capture/x11/composite_window.h"

#include <xcb/composite.h>

#include "capture/x11/xcb_connection.h"

namespace screenfeed::x11 {

CompositeWindows::CompositeWindows(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root) {
    // This reply belongs to xcb's own cache and must not be freed, so it does not go through
    // takeReply.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_composite_id);
    if (!extension || !extension->present) return;
    const auto version = takeReply(xcb_composite_query_version_reply(
        connection_, xcb_composite_query_version(connection_, 0, 4), nullptr));
    if (!version || (version->major_version == 0 && version->minor_version < 2)) return;
    const auto error = takeReply(xcb_request_check(
        connection_, xcb_composite_redirect_subwindows_checked(connection_, root_, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    ok_ = !error;
}

bool CompositeWindows::readTopLevel(xcb_window_t top_level, const PixelRect& area, ShmImage& image) {
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    // The name is taken afresh for each read because the server gives a window a new pixmap when
    // it is resized or mapped again. On an error no pixmap exists, so there is nothing to free.
    const auto error =
        takeReply(xcb_request_check(connection_, xcb_composite_name_window_pixmap_checked(connection_, top_level, pixmap)));
    if (error) return false;
    const bool read = image.read(pixmap, area);
    xcb_free_pixmap(connection_, pixmap);
    return read;
}

std::optional<CompositeWindows::Placement> CompositeWindows::placementOf(xcb_window_t window) {
    const xcb_window_t top_level = topLevelOf(connection_, window, root_);
    if (top_level == XCB_WINDOW_NONE) return std::nullopt;
    // All four requests go out before the first reply is awaited, which costs one round trip
    // instead of four.
    const auto attributes_cookie = xcb_get_window_attributes(connection_, window);
    const auto geometry_cookie = xcb_get_geometry(connection_, window);
    const auto top_geometry_cookie = xcb_get_geometry(connection_, top_level);
    // This offset counts from inside the top-level's border: (4, 24) with a border of 1 becomes
    // (5, 25) in the pixmap.
    const auto offset_cookie = xcb_translate_coordinates(connection_, window, top_level, 0, 0);
    const auto attributes = takeReply(xcb_get_window_attributes_reply(connection_, attributes_cookie, nullptr));
    const auto geometry = takeReply(xcb_get_geometry_reply(connection_, geometry_cookie, nullptr));
    const auto top_geometry = takeReply(xcb_get_geometry_reply(connection_, top_geometry_cookie, nullptr));
    const auto offset = takeReply(xcb_translate_coordinates_reply(connection_, offset_cookie, nullptr));
    if (!attributes || !geometry || !top_geometry || !offset) return std::nullopt;
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    // The pixmap holds the top-level's border too, so its inside starts past that border.
    return Placement{top_level, PixelRect{offset->dst_x + top_geometry->border_width,
                                          offset->dst_y + top_geometry->border_width, geometry->width,
                                          geometry->height}};
}

}  // namespace screenfeed::x11
