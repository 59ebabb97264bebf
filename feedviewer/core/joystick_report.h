// A joystick's input report read through its profile into pan, tilt, zoom and focus bytes and the
// button requests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/joystick_profile.h"

namespace feedviewer {

inline constexpr std::uint8_t kJoystickCentre = 128;

// The bytes start at the centre: a profile that maps no zoom or focus control leaves both at rest
// rather than zooming and focusing from a byte of 0.
struct JoystickState {
    std::uint8_t pan = kJoystickCentre, tilt = kJoystickCentre, zoom = kJoystickCentre, focus = kJoystickCentre;
    bool panChanged = false, tiltChanged = false, zoomChanged = false, focusChanged = false;
    bool autoFocusRequested = false;
    int storePreset = 0;   // 0: none
    int recallPreset = 0;  // 0: none

    bool anythingToHandle() const {
        return panChanged || tiltChanged || zoomChanged || focusChanged || autoFocusRequested || storePreset != 0 ||
               recallPreset != 0;
    }
    // After the handler: the bytes stay, the flags and requests go.
    void clearChanges();
};

// Applies one input report (its bytes as they arrived, the report id first) to the state. True when
// something changed or was requested, so that the handler is to be called.
bool applyJoystickReport(const JoystickProfile& profile, JoystickState& state, const std::uint8_t* report,
                         std::size_t length);

}  // namespace feedviewer
