/*
 * Tells whether windows are on the current virtual desktop and reports when that desktop changes.
 * The queries read properties of the root and of the windows over the caller's connection, while
 * DesktopWatcher opens its own and blocks on it in a separate thread. An eventfd is the second
 * thing that thread waits for, and the destructor uses it to end the wait.
 */
#include "capture/x11/desktop_space.h"

#include <poll.h>
#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

namespace screenfeed::x11 {

namespace {

constexpr std::uint32_t kAllDesktops = 0xffffffffu;

}  // namespace

std::optional<std::uint32_t> currentDesktop(const XcbConnection& connection) {
    const auto reply = takeReply(xcb_get_property_reply(
        connection.get(), askProperty(connection.get(), connection.root(), connection.atoms().currentDesktop, 1), nullptr));
    const std::vector<std::uint32_t> values = cardinalsOf(reply.get());
    if (values.empty()) return std::nullopt;
    return values[0];
}

// Unknown counts as present: an empty property or no current desktop gives true. With current 2, a
// window on 2 passes and one on 1 does not.
bool onDesktop(const std::vector<std::uint32_t>& window_desktop, std::optional<std::uint32_t> current) {
    if (!current || window_desktop.empty()) return true;
    return window_desktop[0] == kAllDesktops || window_desktop[0] == *current;
}

bool windowsOnCurrentDesktop(const XcbConnection& connection, const std::vector<std::uint32_t>& windows) {
    // Read once, so all windows are compared with the same desktop; an empty window list gives
    // true.
    const std::optional<std::uint32_t> current = currentDesktop(connection);
    for (const std::uint32_t window : windows) {
        const auto reply = takeReply(xcb_get_property_reply(
            connection.get(), askProperty(connection.get(), window, connection.atoms().wmDesktop, 1), nullptr));
        if (!onDesktop(cardinalsOf(reply.get()), current)) return false;
    }
    return true;
}

DesktopWatcher::DesktopWatcher(const std::string& display, std::function<void()> changed)
    : connection_(display), changed_(std::move(changed)), wake_fd_(::eventfd(0, EFD_CLOEXEC)) {
    if (!connection_.ok() || wake_fd_ < 0) return;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_.get(), connection_.root(), XCB_CW_EVENT_MASK, &mask);
    // xcb only queues the request; without the flush the thread could sleep before the server
    // knows which events to send.
    xcb_flush(connection_.get());
    thread_ = std::thread([this] { run(); });
}

DesktopWatcher::~DesktopWatcher() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
        // The join waits for a running changed_ to finish, so that callback must not wait for the
        // destroying thread. Only afterwards can the descriptor be closed.
        thread_.join();
    }
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void DesktopWatcher::run() {
    pollfd fds[2] = {{xcb_get_file_descriptor(connection_.get()), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const xcb_atom_t current_desktop = connection_.atoms().currentDesktop;
    while (!xcb_connection_has_error(connection_.get())) {
        bool desktop_changed = false;
        // Drained before each poll, because events xcb has already read into its queue no longer
        // make the socket readable. Several changes in one batch lead to one call.
        while (const auto event = takeReply(xcb_poll_for_event(connection_.get()))) {
            // The mask drops the top bit, which marks events sent by another client.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->atom == current_desktop)
                desktop_changed = true;
        }
        if (desktop_changed) changed_();
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) return;
    }
}

}  // namespace screenfeed::x11
