/*
 * Runs Xvfb as a child process and talks to it through xcb as an ordinary X client. The
 * constructor learns the display number over a pipe, and name_ stays empty if none arrives.
 * closeWindowTitled and clipboardText each open a connection of their own to name_, poll until a
 * deadline and disconnect. The helpers before them wait for the server's reply to each request and
 * turn a missing one into a none, empty or false result.
 */
#include "virtual_display.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// xcb hands replies and events over as malloc'ed memory for the caller to free; this does so on
// each way out, and a null reply is skipped.
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// The 0 (only_if_exists) has the server create an atom nobody has used yet, so the result is none
// only when the request fails.
xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
    const ReplyPointer<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string windowTitle(xcb_connection_t* connection, xcb_window_t window) {
    // The length is in 32-bit units: 256 reads at most 1024 bytes, so a longer title comes back
    // cut.
    const ReplyPointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                               nullptr),
        &std::free);
    if (!reply) return {};
    // The value has no terminating zero, so its length must be passed.
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

bool isViewable(xcb_connection_t* connection, xcb_window_t window) {
    const ReplyPointer<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr), &std::free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool takesProtocol(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t protocols, xcb_atom_t protocol) {
    const ReplyPointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 64),
                               nullptr),
        &std::free);
    // A window without the property answers with format 0. For format 32 the length is in bytes: 8
    // bytes are 2 atoms.
    if (!reply || reply->format != 32) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, protocol) != atoms + count;
}

// The window a window manager would offer to close: on screen, titled so, and taking the close
// request. Toolkits leave other windows with the same title about (Qt's client leader is an
// unmapped 1x1 window named after the program); a request sent to one of those does nothing.
xcb_window_t findClosableWindow(xcb_connection_t* connection, xcb_window_t root, const std::string& title,
                                xcb_atom_t protocols, xcb_atom_t deleteWindow) {
    // Only direct children of the root are searched, which is where top-level windows sit while no
    // window manager reparents them into frames.
    const ReplyPointer<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    if (!tree) return XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // A window destroyed since the tree was read gives no replies, so it fails these checks and is
    // passed over.
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        if (windowTitle(connection, children[i]) == title && isViewable(connection, children[i]) &&
            takesProtocol(connection, children[i], protocols, deleteWindow))
            return children[i];
    return XCB_WINDOW_NONE;
}

}  // namespace

VirtualDisplay::VirtualDisplay(const std::string& screen) {
    int displayPipe[2];
    if (::pipe(displayPipe) != 0) return;
    // Taken before the fork, for the child to compare with.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Xvfb ends with the test. Left running after a crash, it would keep the test's output
        // open, and the runner would wait for that until its time-out instead of seeing the crash.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl. If it died earlier, the
        // child already has another parent and must leave by itself.
        if (::getppid() != parent) ::_exit(1);
        ::close(displayPipe[0]);
        // The pipe end keeps its number across exec. Given -displayfd, Xvfb picks a free display
        // itself and writes its number and a newline there.
        const std::string fd = std::to_string(displayPipe[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(displayPipe[1]);
    // The digits come one byte at a time: "99" and a newline give ":99". If exec fails, the pipe
    // closes and number stays empty.
    std::string number;
    pollfd ready{displayPipe[0], POLLIN, 0};
    char c;
    while (::poll(&ready, 1, 30'000) > 0 && ::read(displayPipe[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(displayPipe[0]);
    if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    // pid_ is -1 when the pipe or the fork failed, and kill(-1) would signal every process it may.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool VirtualDisplay::closeWindowTitled(const std::string& title, int seconds) const {
    xcb_connection_t* connection = xcb_connect(name_.c_str(), nullptr);
    // xcb_connect returns an object even on failure, and that too has to be disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t protocols = atomNamed(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atomNamed(connection, "WM_DELETE_WINDOW");
    xcb_window_t window = XCB_WINDOW_NONE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The window may not be up yet, so the search repeats every 100 ms. With `seconds` 0 the
    // deadline has already passed and no search is made.
    while (window == XCB_WINDOW_NONE && std::chrono::steady_clock::now() < deadline) {
        window = findClosableWindow(connection, root, title, protocols, deleteWindow);
        if (window == XCB_WINDOW_NONE) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (window != XCB_WINDOW_NONE) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        // Format 32 marks the data as 32-bit values: the message type is WM_PROTOCOLS, and the
        // first value says which protocol is meant.
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // An empty event mask delivers the event to the client that created the window, whatever
        // events it selected.
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        // A round trip before hanging up: the X server drops the requests of a connection it finds
        // closed, so a flush alone loses the event whenever the server reads late (a loaded machine).
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
    return window != XCB_WINDOW_NONE;
}

std::string VirtualDisplay::clipboardText(int seconds) const {
    xcb_connection_t* connection = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return {};
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The owner writes its answer into a property of a window of ours.
    const xcb_window_t requestor = xcb_generate_id(connection);
    // Input-only and never mapped: it can hold a property without showing on screen.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, requestor, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = atomNamed(connection, "CLIPBOARD");
    const xcb_atom_t utf8 = atomNamed(connection, "UTF8_STRING");
    const xcb_atom_t answer = atomNamed(connection, "RVX_TEST_PASTE");
    // With no clipboard owner the server itself sends the notify, with property none, so that case
    // ends without waiting for the deadline.
    xcb_convert_selection(connection, requestor, clipboard, utf8, answer, XCB_CURRENT_TIME);
    xcb_flush(connection);

    std::string text;
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        const ReplyPointer<xcb_generic_event_t> event(xcb_poll_for_event(connection), &std::free);
        if (!event) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Events sent by another client carry the top bit in their type: 0x9f masked with 0x7f is
        // 31, the selection notify. Without the mask the owner's answer would be missed.
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) continue;
        // Set before the checks below, so a refusal or a failed read also ends the wait, with
        // empty text.
        answered = true;
        if (reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property == XCB_ATOM_NONE) break;
        // Reads up to 65536 units of 4 bytes, 256 KiB, and only as UTF8_STRING; a property of
        // another type comes back with no data.
        const ReplyPointer<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection, xcb_get_property(connection, 1, requestor, answer, utf8, 0, 1 << 16),
                                   nullptr),
            &std::free);
        if (reply)
            text.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    }
    xcb_disconnect(connection);
    return text;
}
