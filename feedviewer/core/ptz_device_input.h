// The joystick's and the 3D mouse's decoded input turned into camera control: knob deflection,
// pan/tilt speeds or steps, device zoom and focus nudging, auto focus and presets. Main thread;
// nothing happens while the source does not accept camera control.
#pragma once

#include "core/joystick_report.h"
#include "core/spacemouse_report.h"

namespace feedviewer {

class PtzController;

void handleJoystickInput(PtzController& ptz, const JoystickState& joystick);

// Pressing both buttons counts as an auto focus and leaves both released in `mouse`.
void handleSpaceMouseInput(PtzController& ptz, SpaceMouseState& mouse);

}  // namespace feedviewer
