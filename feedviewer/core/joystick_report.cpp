/*
 * Maps the bytes of one input report onto the joystick state, entry by entry in profile order.
 * Speeds are stored and flagged when they differ from the value kept from before, and pressed
 * buttons leave requests. applyJoystickReport only raises flags, so clearChanges has to follow the
 * handling of a report, or the next one would seem to hold changes again.
 */
#include "core/joystick_report.h"

namespace feedviewer {
namespace {

void store(std::uint8_t& field, bool& changed, std::uint8_t value) {
    if (field != value) changed = true;
    field = value;
}

// A zoom or focus button's byte as a speed byte: half its value above or below the centre.
std::uint8_t buttonSpeed(bool upwards, std::uint8_t b) {
    // The result stays within a byte: b = 255 gives 128 + 127 = 255 or 128 - 127 = 1. Halving
    // drops the remainder, so b = 1 gives the centre.
    return static_cast<std::uint8_t>(upwards ? kJoystickCentre + b / 2 : kJoystickCentre - b / 2);
}

}  // namespace

void JoystickState::clearChanges() {
    panChanged = tiltChanged = zoomChanged = focusChanged = false;
    autoFocusRequested = false;
    storePreset = 0;
    recallPreset = 0;
}

bool applyJoystickReport(const JoystickProfile& profile, JoystickState& state, const std::uint8_t* report,
                         std::size_t length) {
    // A pressed button beats the axis for the same speed in either profile order: an axis listed
    // later is skipped, and one listed earlier is overwritten.
    bool zoomButtonActed = false;
    bool focusButtonActed = false;
    for (int i = 0; i < profile.functionCount; ++i) {
        const JoystickProfileEntry& entry = profile.entries[static_cast<std::size_t>(i)];
        if (entry.function == JoystickFunction::none) continue;
        // A report too short for an entry leaves that control as it was.
        if (entry.reportIndex < 0 || static_cast<std::size_t>(entry.reportIndex) >= length) continue;
        const std::uint8_t b = report[entry.reportIndex];
        switch (entry.function) {
            case JoystickFunction::panSpeed: store(state.pan, state.panChanged, b); break;
            case JoystickFunction::tiltSpeed: store(state.tilt, state.tiltChanged, b); break;
            case JoystickFunction::zoomSpeed:
                // The zoom axis is reversed: byte 0 is stored as 255, and 255 as 0.
                if (!zoomButtonActed) store(state.zoom, state.zoomChanged, static_cast<std::uint8_t>(255 - b));
                break;
            case JoystickFunction::focusSpeed:
                if (!focusButtonActed) store(state.focus, state.focusChanged, b);
                break;
            case JoystickFunction::zoomInSpeed:
            case JoystickFunction::zoomOutSpeed:
                if (b != 0) {
                    store(state.zoom, state.zoomChanged, buttonSpeed(entry.function == JoystickFunction::zoomInSpeed, b));
                    zoomButtonActed = true;
                }
                break;
            case JoystickFunction::focusInSpeed:
            case JoystickFunction::focusOutSpeed:
                if (b != 0) {
                    store(state.focus, state.focusChanged, buttonSpeed(entry.function == JoystickFunction::focusInSpeed, b));
                    focusButtonActed = true;
                }
                break;
            case JoystickFunction::autoFocus:
                if (b != 0) state.autoFocusRequested = true;
                break;
            case JoystickFunction::recallPreset:
                // With several recall buttons down, the last one in the profile wins.
                if (b != 0) state.recallPreset = entry.presetNumber;
                break;
            case JoystickFunction::storePreset:
                if (b != 0) state.storePreset = entry.presetNumber;
                break;
            case JoystickFunction::none: break;
        }
    }
    return state.anythingToHandle();
}

}  // namespace feedviewer
