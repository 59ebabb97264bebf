/*
 * Turns RandR's monitors into an ordered screen list. activeMonitors gives an empty list whenever
 * the extension, its version or the reply falls short, and randrScreens then substitutes the whole
 * root. Scales and point frames are filled in last, because the scale callback receives the
 * screen's index in the finished list.
 */
#include "capture/x11/randr_screens.h"

#include <xcb/randr.h>

#include "capture/x11/xcb_connection.h"

namespace screenfeed::x11 {

namespace {

std::string atomName(xcb_connection_t* connection, xcb_atom_t atom) {
    const auto reply = takeReply(xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply) return {};
    // The name in the reply has no terminating zero, so its length must be passed along.
    return std::string(xcb_get_atom_name_name(reply.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

std::vector<std::pair<ScreenInfo, bool>> activeMonitors(xcb_connection_t* connection, xcb_window_t root) {
    std::vector<std::pair<ScreenInfo, bool>> monitors;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!extension || !extension->present) return monitors;
    // The version has to be agreed on before other RandR requests. Monitors came with 1.5, so a
    // server answering 1.4 is turned away here.
    const auto version =
        takeReply(xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5))
        return monitors;
    const auto reply =
        takeReply(xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
    if (!reply) return monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& monitor = *it.data;
        if (monitor.width == 0 || monitor.height == 0) continue;
        ScreenInfo info;
        info.name = atomName(connection, monitor.name);
        info.pixels = PixelRect{monitor.x, monitor.y, monitor.width, monitor.height};
        monitors.emplace_back(std::move(info), monitor.primary != 0);
    }
    return monitors;
}

}  // namespace

std::vector<ScreenInfo> randrScreens(xcb_connection_t* connection, const xcb_screen_t& screen,
                                     const std::function<double(const std::string&, int)>& scale) {
    std::vector<ScreenInfo> screens;
    auto monitors = activeMonitors(connection, screen.root);
    // Two passes over the same list move the primary to the front and keep the server's order
    // among the rest.
    for (auto& [monitor, primary] : monitors)
        if (primary) screens.push_back(monitor);
    for (auto& [monitor, primary] : monitors)
        if (!primary) screens.push_back(monitor);
    if (screens.empty()) {
        ScreenInfo whole;
        whole.name = "screen";
        whole.pixels = PixelRect{0, 0, screen.width_in_pixels, screen.height_in_pixels};
        screens.push_back(whole);
    }
    for (int i = 0; i < static_cast<int>(screens.size()); ++i) {
        ScreenInfo& info = screens[i];
        const double factor = scale ? scale(info.name, i) : 1.0;
        // Zero, negative and NaN factors all fail the comparison and become 1, so the divisions
        // below have a positive divisor.
        info.backingScaleFactor = factor > 0 ? factor : 1.0;
        // Only the size is divided; the origin stays in root pixels. A 3840x2160 monitor at x 1920
        // with factor 2 gets a frame at x 1920 of 1920x1080.
        info.frame = PointRect{double(info.pixels.x), double(info.pixels.y), info.pixels.width / info.backingScaleFactor,
                               info.pixels.height / info.backingScaleFactor};
    }
    return screens;
}

}  // namespace screenfeed::x11
