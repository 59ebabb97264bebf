/*
 * Turns one decoded device report at a time into changes of the shared PtzControlState and calls
 * on the controller. Pan and tilt come first: absolute mode records a deflection and moves the
 * on-screen knob, while speed mode sends a pan/tilt speed at once. Zoom and focus nudges are only
 * left in the state, as a value and a direction, and buttons are looked at last. Both handlers
 * return without changing anything while ptzSupported is 0.
 */
#include "core/ptz_device_input.h"

#include "core/ptz_controller.h"

namespace feedviewer {
namespace {

constexpr int kJoystickZoomRestLow = 123;
constexpr int kJoystickZoomRestHigh = 133;
constexpr double kJoystickZoomScale = 256;
constexpr int kSpaceMouseZoomRest = 50;
constexpr double kSpaceMouseZoomScale = 1024;

// Maps 0, 128 and 255 to -1, 0 and about 0.99, so the upper end stays just below 1.
double joystickDeflection(std::uint8_t byte) { return (byte - 128) / 128.0; }
double spaceMouseDeflection(int value) { return value / static_cast<double>(kSpaceMouseRange); }

// Absolute mode: a device deflection moves the on-screen knob once the joystick is the active
// control; the first deflection only engages it, from the centre.
void absoluteDeflection(PtzController& ptz, bool tiltChanged, double tilt, bool panChanged, double pan) {
    PtzControlState& s = ptz.state();
    const auto apply = [&](std::atomic<double>& field, double value) {
        if (s.activeControl == kPtzJoystick) {
            field = value;
            // Both stored axes are used, so an axis that did not change in this report keeps its
            // earlier place on screen.
            ptz.moveJoystick(s.panValue * ptz.knobRadius(), s.tiltValue * ptz.knobRadius());
        } else {
            ptz.engageControl(kPtzJoystick);
            s.panValue = 0;
            s.tiltValue = 0;
            ptz.moveJoystick(0, 0);
        }
    };
    if (tiltChanged) apply(s.tiltValue, tilt);
    if (panChanged) apply(s.panValue, pan);
}

void releaseDeflection(PtzControlState& s) {
    s.activeControl = kPtzNoControl;
    s.pressedItem = -1;
    s.panValue = 0;
    s.tiltValue = 0;
}

// The pan/tilt speed of a device deflection, and the knob shown there.
void speedDeflection(PtzController& ptz, double pan, double tilt) {
    ptz.moveJoystick(kPtzJoystickRadius * pan, kPtzJoystickRadius * tilt);
    // At the default servo speed of 12 the factor is 24 / 75 = 0.32, so a deflection of 0.5 on
    // both axes sends pan -0.16 and tilt 0.16.
    const double f = ptz.speedFactor();
    ptz.sendPtzCommand(PtzCommandKind::panTiltSpeed, 0, ptzNegated(pan * f), static_cast<float>(tilt * f));
}

// The stop is requested only if device zoom was active. Clearing the flag keeps further reports at
// rest from requesting it again.
void restZoom(PtzControlState& s) {
    s.deviceZoomValue = 0;
    if (s.deviceZoomActive != 0) {
        s.zoomStop = 1;
        s.deviceZoomActive = 0;
    }
}

}  // namespace

void handleJoystickInput(PtzController& ptz, const JoystickState& joystick) {
    PtzControlState& s = ptz.state();
    if (s.ptzSupported == 0) return;
    const bool centred = joystick.pan == kJoystickCentre && joystick.tilt == kJoystickCentre;
    if (ptz.absoluteMode()) {
        if (centred)
            releaseDeflection(s);
        else
            absoluteDeflection(ptz, joystick.tiltChanged, joystickDeflection(joystick.tilt), joystick.panChanged,
                               joystickDeflection(joystick.pan));
    } else if (centred) {
        s.activeControl = kPtzNoControl;
        ptz.sendPtzCommand(PtzCommandKind::panTiltSpeed, 0, 0, 0);
    } else if (joystick.panChanged || joystick.tiltChanged) {
        s.activeControl = kPtzJoystick;
        // Both axes are read again even if only one changed, because one command carries both
        // speeds.
        s.panValue = joystickDeflection(joystick.pan);
        s.tiltValue = joystickDeflection(joystick.tilt);
        speedDeflection(ptz, s.panValue, s.tiltValue);
    }

    const int zoom = joystick.zoom;
    if (zoom >= kJoystickZoomRestLow && zoom <= kJoystickZoomRestHigh)
        restZoom(s);
    else
        s.deviceZoomValue = (zoom - kJoystickZoomRestHigh) / kJoystickZoomScale;

    s.deviceFocusDirection = joystick.focus < kJoystickCentre ? -1 : joystick.focus > kJoystickCentre ? 1 : 0;

    // These checks are independent, so one report can trigger several actions, a store before a
    // recall. Preset 0 means none was asked for.
    if (joystick.autoFocusRequested) ptz.userPressedAutoFocus();
    if (joystick.storePreset != 0) ptz.userKeyedForStorePreset(joystick.storePreset);
    if (joystick.recallPreset != 0) ptz.userKeyedForRecallPreset(joystick.recallPreset);
}

void handleSpaceMouseInput(PtzController& ptz, SpaceMouseState& mouse) {
    PtzControlState& s = ptz.state();
    if (s.ptzSupported == 0) return;
    const bool still = mouse.rotationA == 0 && mouse.tilt == 0 && mouse.pan == 0;
    if (ptz.absoluteMode()) {
        if (still)
            releaseDeflection(s);
        else
            absoluteDeflection(ptz, mouse.tiltChanged, spaceMouseDeflection(mouse.tilt), mouse.panChanged,
                               spaceMouseDeflection(mouse.pan));
    } else if (still) {
        ptz.sendPtzCommand(PtzCommandKind::panTiltSpeed, 0, 0, 0);
    } else if (mouse.panChanged || mouse.tiltChanged) {
        speedDeflection(ptz, spaceMouseDeflection(mouse.pan), spaceMouseDeflection(mouse.tilt));
    }

    const int z = mouse.translationZ;
    if (z >= -kSpaceMouseZoomRest && z <= kSpaceMouseZoomRest)
        restZoom(s);
    else
        s.deviceZoomValue = (z - kSpaceMouseZoomRest) / kSpaceMouseZoomScale;

    // Without a button change the last focus direction stands, so motion reports do not end a
    // nudge while a button is held.
    if (!mouse.buttonChanged()) return;
    // Button 1 alone gives -1, button 2 alone gives 1 and neither gives 0. Both together end the
    // nudge before auto focus runs.
    if (!mouse.button1) {
        s.deviceFocusDirection = mouse.button2 ? 1 : 0;
    } else if (mouse.button2) {
        s.deviceFocusDirection = 0;
        ptz.userPressedAutoFocus();
        mouse.button1 = false;
        mouse.button2 = false;
    } else {
        s.deviceFocusDirection = -1;
    }
}

}  // namespace feedviewer
