/*
 * Turns mouse, key, slider and device input into camera commands, in two ways. Presets, focus, the
 * zoom buttons and the zoom slider send at once, while the arrows, the on-screen joystick and the
 * zoom thumb only leave their state in `state_`, which `tick` later turns into commands. A release
 * works the same way: it raises a stop flag that `tick` serves and clears. Pan and tilt go out
 * either as steps of a kept absolute position or as speeds, depending on `absoluteMode_`. Both
 * ways end in `sendPtzCommand`, the one place where flips are applied and the absolute position
 * accumulates.
 */
#include "core/ptz_controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace feedviewer {
namespace {

constexpr double kRampStart = 0.0005;
constexpr double kRampHold_s = 0.3;
constexpr double kRampFull_s = 2.5;
constexpr int kDoubleStopGap_ms = 10;
constexpr int kFocusButtonStep = 10;
constexpr float kZoomButtonSpeed = 0.1f;

// Relies on the four arrow tags being consecutive (1000 to 1003) with no other control's tag
// between them.
bool isArrow(int tag) { return tag >= kPtzUpArrow && tag <= kPtzLeftArrow; }

// The direction of an arrow as (pan, tilt) signs.
void arrowDirection(int tag, double& pan, double& tilt) {
    pan = tag == kPtzRightArrow ? 1 : tag == kPtzLeftArrow ? -1 : 0;
    tilt = tag == kPtzUpArrow ? 1 : tag == kPtzDownArrow ? -1 : 0;
}

int arrowTag(PtzKey key) {
    switch (key) {
        case PtzKey::left: return kPtzLeftArrow;
        case PtzKey::right: return kPtzRightArrow;
        case PtzKey::down: return kPtzDownArrow;
        case PtzKey::up: return kPtzUpArrow;
        default: return kPtzNoControl;
    }
}

}  // namespace

// The steady clock never jumps when the system time is changed, so differences between two
// readings are reliable; a single reading is not a time of day.
double SteadyPtzClock::now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SteadyPtzClock::sleep_ms(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Holds a tiny value for the first 0.3 s so that a short tap nudges the camera, then rises in a
// straight line to `maximum` at 2.5 s. With a maximum of 1.0, 1.4 s is halfway up the slope:
// 0.0005 + 0.9995 * 1.1 / 2.2 = 0.50025.
double ptzRamp(double elapsed_s, double maximum) {
    if (elapsed_s < kRampHold_s) return kRampStart;
    if (elapsed_s >= kRampFull_s) return maximum;
    return kRampStart + (maximum - kRampStart) * (elapsed_s - kRampHold_s) / (kRampFull_s - kRampHold_s);
}

PtzController::PtzController(PtzCommandSink& sink, PtzClock& clock) : sink_(sink), clock_(clock) {}

void PtzController::setFlips(bool pan, bool tilt) {
    flipPan_ = pan ? 1 : 0;
    flipTilt_ = tilt ? 1 : 0;
}

// The speed only scales absolute moves. A speed of 50 gives arrow steps that grow to 0.05 and
// joystick steps of 0.025 at full deflection, on an axis that runs from -1 to 1.
void PtzController::setServoSpeed(int speed) {
    servoSpeed_ = speed;
    absoluteArrowStepMax_ = speed / 1000.0;
    absoluteJoystickFactor_ = speed / 2000.0;
}

void PtzController::windowDidLoad(std::vector<PtzItem> items, int servoSpeed) {
    items_ = std::move(items);
    for (const PtzItem& item : items_) {
        if (item.tag == kPtzJoystick) knobHalfSize_ = item.rect.width / 2;
    }
    setServoSpeed(servoSpeed);
    // Set last: `tick` does nothing until this flag is up, so the step factors are in place before
    // the periodic step first uses them.
    state_.windowLoaded = 1;
}

void PtzController::sendPtzCommand(PtzCommandKind kind, int preset, float a, float b) {
    // Leaves before the absolute position is touched, so steps asked for without a receiver don't
    // build up and make the camera jump on the next connection.
    if (!sink_.connected()) return;
    PtzCall call{kind, preset, a, b};
    switch (kind) {
        case PtzCommandKind::panTiltStep: {
            // The sum is clamped before it is stored, so holding an arrow at the end of the range
            // doesn't wind up: the first step back moves the camera at once.
            const float pan = std::clamp(state_.absolutePan.load() + a, -1.0f, 1.0f);
            const float tilt = std::clamp(state_.absoluteTilt.load() + b, -1.0f, 1.0f);
            state_.absolutePan = pan;
            state_.absoluteTilt = tilt;
            // Only the outgoing copy is flipped. The kept position stays in the user's directions,
            // so later steps add up correctly whatever the flip setting.
            call.a = flipPan_ != 0 ? ptzNegated(pan) : pan;
            call.b = flipTilt_ != 0 ? ptzNegated(tilt) : tilt;
            break;
        }
        case PtzCommandKind::panTiltSpeed:
            if (flipPan_ != 0) call.a = ptzNegated(a);
            if (flipTilt_ != 0) call.b = ptzNegated(b);
            break;
        case PtzCommandKind::recallPreset: call.a = 1.0f; break;
        default: break;
    }
    sink_.send(call);
}

// ---- mouse ----

void PtzController::engageControl(int tag) {
    const double now = clock_.now_s();
    state_.activeControl = tag;
    state_.pressTime_s = now;
    state_.lastStepTime_s = now - kPtzStepInterval_s;  // the next step sends at once
}

void PtzController::mouseDown(double x, double y) {
    // Drops a stop that has not been served yet; `speedStep` would otherwise send it ahead of the
    // new press.
    state_.panTiltStop = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const PtzItem& item = items_[i];
        // The search doesn't end at the first hit, so where items overlap the last one in the list
        // becomes the pressed and active one.
        if (!item.rect.contains(x, y)) continue;
        engageControl(item.tag);
        state_.pressedItem = static_cast<int>(i);
        if (view_ != nullptr) view_->showItem(item.tag, 0, 0, true);
        // Keeps where inside the item it was grabbed. `mouseDragged` subtracts this, so the item
        // doesn't jump to centre itself under the pointer.
        grabOffsetX_ = x - item.rect.centreX();
        grabOffsetY_ = y - item.rect.centreY();
        if (item.tag == kPtzZoomThumb) state_.zoomThumbValue = 0;
    }
}

void PtzController::mouseDragged(double x, double y) {
    const int pressed = state_.pressedItem;
    if (pressed < 0 || static_cast<std::size_t>(pressed) >= items_.size()) return;
    const PtzItem& item = items_[static_cast<std::size_t>(pressed)];
    if (item.tag == kPtzZoomThumb) {
        // Up is positive; y grows downwards in the window.
        const double rise = std::clamp(item.rect.centreY() - (y - grabOffsetY_), -kPtzZoomThumbTravel, kPtzZoomThumbTravel);
        // Cubing keeps the sign and the ends at -1 and 1 but makes the middle fine: half the
        // travel gives a speed of 0.125.
        const double d = rise / kPtzZoomThumbTravel;
        state_.zoomThumbValue = d * d * d;
        if (view_ != nullptr) view_->showItem(item.tag, 0, rise, true);
    } else if (item.tag == kPtzJoystick) {
        double dx = (x - grabOffsetX_) - item.rect.centreX();
        double dy = item.rect.centreY() - (y - grabOffsetY_);
        const double distance = std::hypot(dx, dy);
        // Keeps the knob inside a circle by scaling both parts alike, which preserves its
        // direction. At twice the radius, dx and dy are halved, and pan and tilt together never
        // exceed a length of 1.
        if (distance > kPtzJoystickRadius) {
            dx *= kPtzJoystickRadius / distance;
            dy *= kPtzJoystickRadius / distance;
        }
        state_.panValue = dx / kPtzJoystickRadius;
        state_.tiltValue = dy / kPtzJoystickRadius;
        if (view_ != nullptr) view_->showItem(item.tag, dx, dy, true);
    }
}

void PtzController::mouseUp() {
    const int pressed = state_.pressedItem;
    if (pressed >= 0 && static_cast<std::size_t>(pressed) < items_.size() && view_ != nullptr)
        view_->showItem(items_[static_cast<std::size_t>(pressed)].tag, 0, 0, false);
    state_.pressedItem = -1;
    state_.activeControl = kPtzNoControl;
    state_.zoomStop = 1;
    // Absolute moves end by themselves once no control is active, because no further steps are
    // sent. A speed stays in force at the camera, so speed mode needs an explicit stop.
    if (absoluteMode_ == 0) {
        state_.panValue = 0;
        state_.tiltValue = 0;
        state_.panTiltStop = 1;
    }
}

// ---- keys ----

void PtzController::keyDown(PtzKey key, int presetNumber, bool optionHeld) {
    // `ptzSupported` gates keys here and in `keyUp`, and also `tick`, so nothing keyed is sent to
    // a source without camera control.
    if (state_.ptzSupported == 0) return;
    switch (key) {
        case PtzKey::autoFocus: userPressedAutoFocus(); break;
        case PtzKey::zoomIn: userPressedZoomPlus(); break;
        case PtzKey::zoomOut: userPressedZoomMinus(); break;
        case PtzKey::preset:
            if (optionHeld)
                userKeyedForStorePreset(presetNumber);
            else
                userKeyedForRecallPreset(presetNumber);
            break;
        case PtzKey::focusPlus: userPressedFocusPlus(); break;
        case PtzKey::focusMinus: userPressedFocusMinus(); break;
        case PtzKey::left:
        case PtzKey::right:
        case PtzKey::down:
        case PtzKey::up: {
            const int tag = arrowTag(key);
            // Key repeat keeps the ramp going: only a new direction restarts it.
            if (state_.activeControl != tag) engageControl(tag);
            state_.activeControl = tag;
            break;
        }
        case PtzKey::other: break;
    }
}

void PtzController::keyUp(PtzKey key) {
    if (state_.ptzSupported == 0) return;
    switch (key) {
        case PtzKey::zoomIn:
        case PtzKey::zoomOut:
            // The zoom keys send a speed once on the press; the flag makes the next `tick` send
            // speed 0 to end it.
            state_.zoomThumbValue = 0;
            state_.zoomStop = 1;
            break;
        case PtzKey::left:
        case PtzKey::right:
        case PtzKey::down:
        case PtzKey::up:
            state_.panValue = 0;
            state_.tiltValue = 0;
            state_.panTiltStop = 1;
            break;
        default: break;
    }
    // Applies to the release of any key, so letting go of an unrelated one also ends a held arrow
    // or a mouse drag.
    state_.activeControl = kPtzNoControl;
    state_.pressedItem = -1;
    state_.deviceFocusDirection = 0;
}

// ---- presets ----

void PtzController::userPressedPreset(int number) {
    // Arming lasts for one press: the next preset button stores instead of recalling, then recall
    // is back. Button numbers start at 1 and the command's presets at 0, so button 1 is preset 0.
    if (state_.storeArmed != 0) {
        sendPtzCommand(PtzCommandKind::storePreset, number - 1, 0, 0);
        state_.storeArmed = 0;
        if (view_ != nullptr) view_->showStoreArmed(false);
    } else {
        sendPtzCommand(PtzCommandKind::recallPreset, number - 1, 0, 0);
    }
}

// Keyed recall and store carry their own meaning, so they ignore the armed state and clear it; a
// later button press then recalls.
void PtzController::userKeyedForRecallPreset(int number) {
    sendPtzCommand(PtzCommandKind::recallPreset, number - 1, 0, 0);
    state_.storeArmed = 0;
    if (view_ != nullptr) view_->showStoreArmed(false);
}

void PtzController::userKeyedForStorePreset(int number) {
    sendPtzCommand(PtzCommandKind::storePreset, number - 1, 0, 0);
    state_.storeArmed = 0;
    if (view_ != nullptr) view_->showStoreArmed(false);
}

void PtzController::userPressedStore() {
    state_.storeArmed = state_.storeArmed != 0 ? 0 : 1;
    if (view_ != nullptr) view_->showStoreArmed(state_.storeArmed != 0);
}

// ---- focus ----

void PtzController::userChangedFocus(int position) {
    // Positions 0 to 1000 become focus 0 to 1, so 500 is sent as 0.5. Focusing by hand also takes
    // the auto-focus mark off the view.
    state_.focusPosition = std::clamp(position, 0, 1000);
    if (view_ != nullptr) view_->showAutoFocus(false);
    sendPtzCommand(PtzCommandKind::focus, 0, static_cast<float>(state_.focusPosition / 1000.0), 0);
}

void PtzController::userPressedFocusPlus() {
    const int position = std::clamp(state_.focusPosition + kFocusButtonStep, 0, 1000);
    // The slider is moved first, then `userChangedFocus` stores and sends the same clamped
    // position, so view, record and camera agree. One press is 10 of 1000, a focus change of 0.01.
    if (view_ != nullptr) view_->moveFocusSlider(position);
    userChangedFocus(position);
}

void PtzController::userPressedFocusMinus() {
    const int position = std::clamp(state_.focusPosition - kFocusButtonStep, 0, 1000);
    if (view_ != nullptr) view_->moveFocusSlider(position);
    userChangedFocus(position);
}

void PtzController::userPressedAutoFocus() {
    if (view_ != nullptr) view_->showAutoFocus(true);
    sendPtzCommand(PtzCommandKind::autoFocus, 0, 0, 0);
}

void PtzController::spaceMouseFocus(double step) {
    // A step of 0.02 is two positions, so 500 becomes 502 and 0.502 is sent.
    const int position = std::clamp(static_cast<int>(state_.focusPosition + std::lround(100 * step)), 0, 1000);
    state_.focusPosition = position;
    if (view_ != nullptr) view_->moveFocusSlider(position);
    sendPtzCommand(PtzCommandKind::focus, 0, static_cast<float>(position / 1000.0), 0);
}

// ---- zoom ----

void PtzController::userChangedZoom(int position) {
    state_.zoomSliderPosition = std::clamp(position, 0, 1000);
    // The centre is standstill: 0 gives -1, 500 gives 0 and 750 gives 0.5.
    sendPtzCommand(PtzCommandKind::zoomSpeed, 0, static_cast<float>(state_.zoomSliderPosition / 500.0 - 1.0), 0);
}

void PtzController::userPressedZoomPlus() { sendPtzCommand(PtzCommandKind::zoomSpeed, 0, kZoomButtonSpeed, 0); }
void PtzController::userPressedZoomMinus() { sendPtzCommand(PtzCommandKind::zoomSpeed, 0, -kZoomButtonSpeed, 0); }

void PtzController::spaceMouseZoom(double speed) {
    sendPtzCommand(PtzCommandKind::zoomSpeed, 0, static_cast<float>(speed), 0);
    state_.deviceZoomActive = 1;
}

// Only draws the knob for a deflection that comes from elsewhere; pan and tilt values are left
// alone.
void PtzController::moveJoystick(double dx, double dy) {
    if (view_ == nullptr) return;
    const bool atRest = dx == 0 && dy == 0;
    view_->showItem(kPtzJoystick, dx, dy, !atRest);
}

// ---- periodic step ----

void PtzController::absoluteStep(double now) {
    const double e = ptzRamp(now - state_.pressTime_s, absoluteArrowStepMax_);
    // Limits the rate: each step adds to the position, so without this the camera's speed would
    // depend on how often `tick` runs.
    if (now - state_.lastStepTime_s <= kPtzStepInterval_s) return;
    const int active = state_.activeControl;
    if (isArrow(active)) {
        double pan = 0, tilt = 0;
        arrowDirection(active, pan, tilt);
        sendPtzCommand(PtzCommandKind::panTiltStep, 0, static_cast<float>(pan * e), static_cast<float>(tilt * e));
    } else if (active == kPtzJoystick) {
        const double factor = absoluteJoystickFactor_;
        // The joystick has no ramp, since its deflection already sets the size of each step.
        sendPtzCommand(PtzCommandKind::panTiltStep, 0, static_cast<float>(state_.panValue * factor),
                       static_cast<float>(state_.tiltValue * factor));
    }
    state_.lastStepTime_s = now;
}

void PtzController::speedStep(double now) {
    if (state_.panTiltStop != 0) {
        // Sent twice: a camera that misses one stop must not keep moving.
        sendPtzCommand(PtzCommandKind::panTiltSpeed, 0, 0, 0);
        // Blocks the calling thread between the two stops.
        clock_.sleep_ms(kDoubleStopGap_ms);
        sendPtzCommand(PtzCommandKind::panTiltSpeed, 0, 0, 0);
        state_.panTiltStop = 0;
        return;
    }
    const int active = state_.activeControl;
    if (isArrow(active)) {
        const double d = ptzRamp(now - state_.pressTime_s, 1.0);
        double pan = 0, tilt = 0;
        arrowDirection(active, pan, tilt);
        state_.panValue = pan * d;
        state_.tiltValue = tilt * d;
    }
    const double factor = speedFactor();
    const double p = state_.panValue * factor;
    const double t = state_.tiltValue * factor;
    // Sends at once on a change, otherwise repeats the same speed only after `kPtzSpeedRepeat_s`,
    // so a steady hold doesn't flood the camera.
    if (p != state_.lastSentPanSpeed || t != state_.lastSentTiltSpeed) {
        // Pan is right-positive in the record but goes out with the opposite sign, unlike in
        // `absoluteStep`. A pan flip in `sendPtzCommand` then turns it round once more.
        sendPtzCommand(PtzCommandKind::panTiltSpeed, 0, ptzNegated(p), static_cast<float>(t));
        state_.lastSentPanSpeed = p;
        state_.lastSentTiltSpeed = t;
        state_.lastSpeedSendTime_s = now;
    } else if (now - state_.lastSpeedSendTime_s >= kPtzSpeedRepeat_s) {
        sendPtzCommand(PtzCommandKind::panTiltSpeed, 0, ptzNegated(p), static_cast<float>(t));
        state_.lastSpeedSendTime_s = now;
    }
}

void PtzController::tick() {
    if (state_.windowLoaded == 0 || state_.ptzSupported == 0) return;
    const double now = clock_.now_s();
    // A stop takes precedence over the thumb's speed and is sent once.
    if (state_.zoomStop != 0) {
        sendPtzCommand(PtzCommandKind::zoomSpeed, 0, 0, 0);
        state_.zoomStop = 0;
    } else if (state_.activeControl == kPtzZoomThumb) {
        sendPtzCommand(PtzCommandKind::zoomSpeed, 0, static_cast<float>(state_.zoomThumbValue), 0);
    }
    // A pending stop must pass this test too, because the release that raised it has already
    // cleared the active control.
    if (state_.activeControl != kPtzNoControl || state_.panTiltStop != 0) {
        if (absoluteMode_ != 0)
            absoluteStep(now);
        else
            speedStep(now);
    }
    const double zoom = state_.deviceZoomValue;
    // Device zoom and focus each keep their own timer, so they repeat at their own pace and can
    // run alongside an on-screen control.
    if (zoom != 0 && now - state_.deviceZoomTime_s >= kPtzStepInterval_s) {
        spaceMouseZoom(zoom);
        state_.deviceZoomTime_s = now;
    }
    const int focus = state_.deviceFocusDirection;
    if (focus != 0 && now - state_.deviceFocusTime_s >= kPtzDeviceFocusInterval_s) {
        spaceMouseFocus(focus > 0 ? 0.02 : -0.02);
        state_.deviceFocusTime_s = now;
    }
}

}  // namespace feedviewer
