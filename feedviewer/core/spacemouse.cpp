/*
 * Connects a HID manager to the report decoder: this object is the listener, each report updates
 * the one state it keeps, and the handler is called when something changed.
 */
#include "core/spacemouse.h"

namespace feedviewer {

spacemouse::spacemouse(std::unique_ptr<HidManager> manager) : manager_(std::move(manager)) {}

HidMatch spacemouse::matching() {
    HidMatch match;
    match.manufacturer = "3Dconnexion";
    return match;
}

bool spacemouse::startSpaceMouseInput(Handler handler) {
    handler_ = std::move(handler);
    return openHidManagerLogged(manager_.get(), matching(), *this);
}

void spacemouse::deviceMatched(const HidDeviceInfo& device, std::size_t deviceCount) {
    logMatchedHidDevice("SpaceMouse", device, deviceCount);
}

void spacemouse::deviceRemoved(const HidDeviceInfo&) {}

void spacemouse::inputReport(int, const std::uint8_t* bytes, std::size_t length) {
    if (!applySpaceMouseReport(state_, bytes, length)) return;
    if (handler_) handler_(state_);
    // Cleared after the handler has read the flags; left set, they would make every later report
    // count as a change.
    state_.clearChanges();
}

}  // namespace feedviewer
