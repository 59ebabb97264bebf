/*
 * Takes one snapshot of the managed windows in two passes: the first sends the requests for each
 * client, the second collects the answers in the same order and turns them into records. The
 * stacking list, the current desktop and the host name are read once beforehand, so the records
 * are all judged against the same values. A window that disappears in between is dropped when its
 * attributes are missing. The small helpers above the main function turn raw property bytes into
 * names and decide whether a process is there.
 */
#include "capture/x11/ewmh_window_list.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "capture/x11/desktop_space.h"

namespace screenfeed::x11 {

namespace {

constexpr std::int32_t kLayerBelow = -1;
constexpr std::int32_t kLayerNormal = 0;
constexpr std::int32_t kLayerAbove = 3;
constexpr std::int32_t kLayerDock = 20;
// Longest texts read from a window property, in 32-bit units.
constexpr std::uint32_t kMaxTextUnits = 1024;
constexpr std::uint32_t kMaxAtomValues = 64;
constexpr std::uint32_t kMaxWindows = 4096;

// Latin-1 codes equal the first 256 Unicode code points, so a byte from 0x80 up becomes exactly
// two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
std::string latin1ToUtf8(const std::string& text) {
    std::string utf8;
    // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and pass
    // the ASCII test below.
    for (const unsigned char c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xc0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return utf8;
}

// WM_CLASS holds the instance and the class, each ending in a zero byte; the class names the
// application ("XTerm"), the instance stands in when there is no class.
std::optional<std::string> applicationNameOf(xcb_get_property_reply_t* reply) {
    const auto text = textOf(reply);
    if (!text || text->empty()) return std::nullopt;
    // For "xterm\0XTerm\0" this is 5, so the class starts at 6 and ends at its own zero byte. With
    // no zero byte at all, the whole text is the instance.
    const std::size_t end_of_instance = text->find('\0');
    const std::string instance = text->substr(0, end_of_instance);
    if (end_of_instance != std::string::npos) {
        std::string klass = text->substr(end_of_instance + 1);
        klass = klass.substr(0, klass.find('\0'));
        if (!klass.empty()) return klass;
    }
    if (instance.empty()) return std::nullopt;
    return instance;
}

// The last byte of the buffer is kept from gethostname, so a truncated name still ends in zero. On
// failure the result is empty, and a window that names a client machine then counts as remote.
std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// Looks for the process's directory, /proc/4242 for 4242; zero and negative ids are turned away
// before a path is built.
bool processExists(std::int64_t pid) {
    return pid > 0 && ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0;
}

// The unanswered requests for one window. Each cookie is good for one reply, which has to be
// collected even when the window turns out to be unwanted.
struct WindowQueries {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t pid, netName, name, wmClass, machine, state, type, desktop;
};

}  // namespace

std::vector<WindowRecord> ewmhWindowList(const XcbConnection& connection) {
    xcb_connection_t* c = connection.get();
    const Atoms& atoms = connection.atoms();
    const auto stacking =
        takeReply(xcb_get_property_reply(c, askProperty(c, connection.root(), atoms.clientListStacking, kMaxWindows), nullptr));
    std::vector<std::uint32_t> clients = cardinalsOf(stacking.get());
    // Reversed before the requests go out, so queries and records both run front to back without a
    // later sort.
    std::reverse(clients.begin(), clients.end());  // the property lists bottom to top
    const std::optional<std::uint32_t> current_desktop = currentDesktop(connection);
    const std::string host = hostName();

    // Every question about every window goes out before the first answer is read.
    std::vector<WindowQueries> queries;
    queries.reserve(clients.size());
    for (const xcb_window_t window : clients) {
        // With 50 windows the 11 requests each cost about one round trip instead of 550. The order
        // must match the members of WindowQueries: the property cookies share one type, so swapped
        // lines would compile and mix up the properties.
        queries.push_back(WindowQueries{window,
                                        xcb_get_window_attributes(c, window),
                                        xcb_get_geometry(c, window),
                                        xcb_translate_coordinates(c, window, connection.root(), 0, 0),
                                        askProperty(c, window, atoms.wmPid, 1),
                                        askProperty(c, window, atoms.wmName, kMaxTextUnits),
                                        askProperty(c, window, XCB_ATOM_WM_NAME, kMaxTextUnits),
                                        askProperty(c, window, XCB_ATOM_WM_CLASS, kMaxTextUnits),
                                        askProperty(c, window, XCB_ATOM_WM_CLIENT_MACHINE, kMaxTextUnits),
                                        askProperty(c, window, atoms.wmState, kMaxAtomValues),
                                        askProperty(c, window, atoms.windowType, kMaxAtomValues),
                                        askProperty(c, window, atoms.wmDesktop, 1)});
    }

    std::vector<WindowRecord> records;
    for (const WindowQueries& query : queries) {
        // All the replies are taken before the first `continue`, because xcb keeps an uncollected
        // reply queued on the connection. With a null error pointer a failed request simply yields
        // no reply.
        const auto attributes = takeReply(xcb_get_window_attributes_reply(c, query.attributes, nullptr));
        const auto geometry = takeReply(xcb_get_geometry_reply(c, query.geometry, nullptr));
        const auto origin = takeReply(xcb_translate_coordinates_reply(c, query.origin, nullptr));
        const auto pid = takeReply(xcb_get_property_reply(c, query.pid, nullptr));
        const auto net_name = takeReply(xcb_get_property_reply(c, query.netName, nullptr));
        const auto name = takeReply(xcb_get_property_reply(c, query.name, nullptr));
        const auto wm_class = takeReply(xcb_get_property_reply(c, query.wmClass, nullptr));
        const auto machine = takeReply(xcb_get_property_reply(c, query.machine, nullptr));
        const auto state = takeReply(xcb_get_property_reply(c, query.state, nullptr));
        const auto type = takeReply(xcb_get_property_reply(c, query.type, nullptr));
        const auto desktop = takeReply(xcb_get_property_reply(c, query.desktop, nullptr));
        if (!attributes) continue;  // gone since the list was read

        const std::vector<std::uint32_t> types = cardinalsOf(type.get());
        if (std::find(types.begin(), types.end(), atoms.typeDesktop) != types.end()) continue;

        WindowRecord record;
        record.windowNumber = query.window;
        // Viewable means that the ancestors are mapped too, so a client inside an unmapped frame
        // is not on screen even if it is itself mapped.
        const bool mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        record.onScreen = mapped && onDesktop(cardinalsOf(desktop.get()), current_desktop);
        record.ownerName = applicationNameOf(wm_class.get());
        if (const std::vector<std::uint32_t> pids = cardinalsOf(pid.get()); !pids.empty()) record.ownerPid = pids[0];
        // A process id means something only on the machine that runs the window's program.
        const auto client_machine = textOf(machine.get());
        // A window that names no machine is taken as local. The comparison is exact: "alpha" and
        // "alpha.lan" count as different machines.
        const bool local = !client_machine || client_machine->empty() || *client_machine == host;
        record.ownerRunning = mapped && local && record.ownerPid && processExists(*record.ownerPid);
        // The newer title is used only when its type is really UTF8_STRING. Otherwise WM_NAME is
        // taken: its STRING type is Latin-1 and gets converted, text of another type is passed on
        // unchanged.
        if (auto utf8 = textOf(net_name.get()); utf8 && net_name->type == atoms.utf8String)
            record.name = std::move(utf8);
        else if (auto text = textOf(name.get()))
            record.name = name->type == XCB_ATOM_STRING ? latin1ToUtf8(*text) : *text;
        // The translated origin is used because the geometry's own x and y are relative to the
        // parent, which is often the window manager's frame and not the root.
        if (geometry && origin)
            record.bounds = PixelRect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
        const std::vector<std::uint32_t> states = cardinalsOf(state.get());
        const auto has = [](const std::vector<std::uint32_t>& atoms_list, xcb_atom_t atom) {
            return std::find(atoms_list.begin(), atoms_list.end(), atom) != atoms_list.end();
        };
        // The first match wins, so a dock that also asks to be above gets 20, not 3.
        if (has(types, atoms.typeDock))
            record.layer = kLayerDock;
        else if (has(states, atoms.stateAbove))
            record.layer = kLayerAbove;
        else if (has(states, atoms.stateBelow))
            record.layer = kLayerBelow;
        else
            record.layer = kLayerNormal;
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace screenfeed::x11
