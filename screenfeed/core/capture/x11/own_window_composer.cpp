/*
 * Repaints, in place, the parts of a captured root image that the program's own windows cover. The
 * excluded ids are first resolved to top-level windows, and the pass ends early when none reaches
 * into the area. Otherwise the root's stack is read once, and for each own window the covered
 * rectangle is blackened and the foreign windows below it are copied back in through the scratch
 * image. Rectangles stay in root coordinates until the moment of copying, when the area's or the
 * window's corner is subtracted.
 */
#include "capture/x11/own_window_composer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "capture/x11/xcb_connection.h"

namespace screenfeed::x11 {

namespace {

// Entries are kept in stacking order, so an index below another means a window underneath it.
struct StackedWindow {
    xcb_window_t window;
    PixelRect outer;  // root coordinates, border included
    bool drawn;       // viewable and of a depth we read
};

// Right and bottom edges are exclusive, so rectangles that only touch do not overlap: x 0 to 100
// against x 100 to 150 gives left = right = 100 and no result.
std::optional<PixelRect> intersection(const PixelRect& a, const PixelRect& b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return std::nullopt;
    return PixelRect{left, top, right - left, bottom - top};
}

// The root's children bottom to top, with where they are and whether they show.
std::vector<StackedWindow> stackedWindows(xcb_connection_t* connection, xcb_window_t root) {
    std::vector<StackedWindow> stack;
    const auto tree = takeReply(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree) return stack;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Requests for all children are sent in one loop and answered in the next, which avoids a
    // round trip per window.
    std::vector<xcb_get_window_attributes_cookie_t> attributes(count);
    std::vector<xcb_get_geometry_cookie_t> geometries(count);
    for (int i = 0; i < count; ++i) {
        attributes[i] = xcb_get_window_attributes(connection, children[i]);
        geometries[i] = xcb_get_geometry(connection, children[i]);
    }
    for (int i = 0; i < count; ++i) {
        const auto attribute = takeReply(xcb_get_window_attributes_reply(connection, attributes[i], nullptr));
        const auto geometry = takeReply(xcb_get_geometry_reply(connection, geometries[i], nullptr));
        // Both replies have been collected by now, so skipping a window that has gone leaves
        // nothing queued.
        if (!attribute || !geometry) continue;
        const int border = geometry->border_width;
        // X gives the outer corner of the border as the position but leaves the border out of the
        // size: width 200 with border 2 covers 204 pixels. InputOnly windows have no pixels to
        // copy and are not drawn.
        stack.push_back(StackedWindow{
            children[i], PixelRect{geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border},
            attribute->map_state == XCB_MAP_STATE_VIEWABLE && attribute->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
                geometry->depth >= 24});
    }
    return stack;
}

// `part` must lie inside `area`, since nothing is clipped here. With area.x = 100 and part.x = 130
// each row is cleared from byte 120 on.
void fillBlack(std::uint8_t* image, int bytes_per_row, const PixelRect& area, const PixelRect& part) {
    for (int y = part.y; y < part.y + part.height; ++y)
        std::memset(image + static_cast<std::size_t>(y - area.y) * bytes_per_row + static_cast<std::size_t>(part.x - area.x) * 4,
                    0, static_cast<std::size_t>(part.width) * 4);
}

}  // namespace

void OwnWindowComposer::compose(std::uint8_t* image, int bytes_per_row, const PixelRect& area,
                                std::span<const std::uint32_t> excluded) {
    if (excluded.empty()) return;
    // Two excluded ids under one frame put the same window here twice; that does no harm, as the
    // list is only searched.
    std::vector<xcb_window_t> own_top_levels;
    for (const std::uint32_t window : excluded)
        if (const xcb_window_t top_level = topLevelOf(connection_, window, root_); top_level != XCB_WINDOW_NONE)
            own_top_levels.push_back(top_level);
    if (own_top_levels.empty()) return;
    const auto isOwn = [&own_top_levels](xcb_window_t window) {
        return std::find(own_top_levels.begin(), own_top_levels.end(), window) != own_top_levels.end();
    };

    // The whole stack is read only when an own window reaches into the area: most passes stop here.
    const bool overlaps = std::any_of(own_top_levels.begin(), own_top_levels.end(), [&](xcb_window_t window) {
        const auto geometry = takeReply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
        return geometry && intersection(PixelRect{geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                                                  geometry->height + 2 * geometry->border_width},
                                        area);
    });
    if (!overlaps) return;
    const std::vector<StackedWindow> stack = stackedWindows(connection_, root_);
    // Own windows are handled bottom to top. Where two overlap, the upper one clears the shared
    // part again and repaints everything foreign below it, including windows lying between the
    // two.
    for (std::size_t own = 0; own < stack.size(); ++own) {
        if (!isOwn(stack[own].window) || !stack[own].drawn) continue;
        const std::optional<PixelRect> hidden = intersection(stack[own].outer, area);
        if (!hidden) continue;
        fillBlack(image, bytes_per_row, area, *hidden);
        // Later copies overwrite earlier ones, which reproduces the stacking without working out
        // which parts are visible.
        for (std::size_t below = 0; below < own; ++below) {
            const StackedWindow& window = stack[below];
            // Other own windows are passed over here, or repainting under one would bring another
            // back into the picture.
            if (!window.drawn || isOwn(window.window)) continue;
            const std::optional<PixelRect> part = intersection(window.outer, *hidden);
            if (!part) continue;
            // The window's picture starts at its outer corner, border included: a part at root x
            // 350 of a window at 300 is read from x 50.
            const PixelRect in_window{part->x - window.outer.x, part->y - window.outer.y, part->width, part->height};
            // A window that cannot be read leaves what is already painted there: black, or the
            // windows further down.
            if (!windows_.readTopLevel(window.window, in_window, scratch_)) continue;
            // The scratch rows are packed at the part's width while the image has its own row
            // length, so the copy goes row by row.
            for (int row = 0; row < part->height; ++row)
                std::memcpy(image + static_cast<std::size_t>(part->y - area.y + row) * bytes_per_row +
                                static_cast<std::size_t>(part->x - area.x) * 4,
                            scratch_.pixels() + static_cast<std::size_t>(row) * part->width * 4,
                            static_cast<std::size_t>(part->width) * 4);
        }
    }
}

}  // namespace screenfeed::x11
