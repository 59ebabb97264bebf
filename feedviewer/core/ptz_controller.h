// Camera control: the actions of the camera-control window, its keys and the input devices, and
// the periodic step that repeats, ramps and stops continuous movements. Every command goes
// through sendPtzCommand to the sink. The window is reached through PtzView.
//
// Threads: the window actions, mouse, keys and device handlers run on the main thread; tick() runs
// on the receive thread after each capture. They share PtzControlState (atomic words, no lock).
#pragma once

#include <atomic>
#include <vector>

#include "core/ptz_command.h"
#include "core/ptz_control_state.h"

namespace feedviewer {

// Time for the periodic step: now in seconds and a short wait (the double stop).
class PtzClock {
public:
    virtual ~PtzClock() = default;
    virtual double now_s() = 0;
    virtual void sleep_ms(int milliseconds) = 0;
};

// The monotonic clock.
class SteadyPtzClock final : public PtzClock {
public:
    double now_s() override;
    void sleep_ms(int milliseconds) override;
};

// The window's side. Any of these may be called from the receive thread; the window performs
// them on its own thread.
class PtzView {
public:
    virtual ~PtzView() = default;
    // Shows the item of `tag` at its rest place moved by (dx, dy) points (y up), with its pressed
    // or its normal picture.
    virtual void showItem(int tag, double dx, double dy, bool pressed) = 0;
    // Sets the focus slider (0 to 1000) and shows auto focus as off.
    virtual void moveFocusSlider(int position) = 0;
    virtual void showAutoFocus(bool on) = 0;
    virtual void showStoreArmed(bool armed) = 0;
};

// A rectangle in the window's coordinates (points, y down).
struct PtzRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    double centreX() const { return x + width / 2; }
    double centreY() const { return y + height / 2; }
};

struct PtzItem {
    int tag = kPtzNoControl;  // an arrow, the joystick knob or the zoom thumb
    PtzRect rect;
};

// Keys of the window, by what they do.
enum class PtzKey {
    autoFocus,   // F
    zoomIn,      // keypad +
    zoomOut,     // keypad -
    preset,      // keypad 1 to 9
    focusPlus,   // Page Up
    focusMinus,  // Page Down
    left,
    right,
    down,
    up,
    other,
};

inline constexpr int kPtzDefaultServoSpeed = 12;
inline constexpr double kPtzJoystickRadius = 25;     // points the knob travels from its rest centre
inline constexpr double kPtzZoomThumbTravel = 37;   // points the zoom thumb travels up or down
inline constexpr double kPtzStepInterval_s = 0.03;  // absolute steps and device zoom
inline constexpr double kPtzSpeedRepeat_s = 0.05;
inline constexpr double kPtzDeviceFocusInterval_s = 0.01;

// A value sent with its sign turned (a pan speed is sent as -P, flips); zero stays 0 rather
// than -0.
inline float ptzNegated(double value) { return value == 0 ? 0.0f : static_cast<float>(-value); }

// The arrow ramp: 0.0005 until 0.3 s after the press, then linear up to `maximum` at 2.5 s.
double ptzRamp(double elapsed_s, double maximum);

class PtzController {
public:
    PtzController(PtzCommandSink& sink, PtzClock& clock);

    PtzControlState& state() { return state_; }
    const PtzControlState& state() const { return state_; }
    void setView(PtzView* view) { view_ = view; }

    // Settings that shape the commands; written on the main thread, read by the periodic step.
    void setAbsoluteMode(bool on) { absoluteMode_ = on ? 1 : 0; }
    void setFlips(bool pan, bool tilt);
    void setServoSpeed(int speed);  // also recomputes the derived constants
    int servoSpeed() const { return servoSpeed_; }
    bool absoluteMode() const { return absoluteMode_ != 0; }
    void setPtzSupported(bool supported) { state_.ptzSupported = supported ? 1 : 0; }

    // The window has loaded: its on-screen items and the servo speed.
    void windowDidLoad(std::vector<PtzItem> items, int servoSpeed);

    void sendPtzCommand(PtzCommandKind kind, int preset, float a, float b);

    // Mouse, in window coordinates.
    void mouseDown(double x, double y);
    void mouseDragged(double x, double y);
    void mouseUp();

    // Keys; nothing happens while the source does not accept camera control.
    void keyDown(PtzKey key, int presetNumber, bool optionHeld);
    void keyUp(PtzKey key);

    void userPressedPreset(int number);  // 1 to 9
    void userKeyedForRecallPreset(int number);
    void userKeyedForStorePreset(int number);
    void userPressedStore();

    void userChangedFocus(int position);
    void userPressedFocusPlus();
    void userPressedFocusMinus();
    void userPressedAutoFocus();
    void spaceMouseFocus(double step);

    void userChangedZoom(int position);
    void userPressedZoomPlus();
    void userPressedZoomMinus();
    void spaceMouseZoom(double speed);

    // The on-screen knob moved by a device: (0, 0) puts it back to rest.
    void moveJoystick(double dx, double dy);
    // Half the on-screen knob's width, the radius for absolute-mode device input.
    double knobRadius() const { return knobHalfSize_; }

    // Makes `tag` the active control from now, its first step due at once.
    void engageControl(int tag);

    // The periodic step, on the receive thread.
    void tick();

    // Derived constants.
    double absoluteArrowStepMaximum() const { return absoluteArrowStepMax_; }
    double absoluteJoystickFactor() const { return absoluteJoystickFactor_; }
    double speedFactor() const { return servoSpeed_ * 2.0 / 75.0; }

private:
    void absoluteStep(double now);
    void speedStep(double now);

    PtzCommandSink& sink_;
    PtzClock& clock_;
    PtzView* view_ = nullptr;
    PtzControlState state_;
    std::atomic<int> absoluteMode_{0};
    std::atomic<int> flipPan_{0};
    std::atomic<int> flipTilt_{0};
    std::atomic<int> servoSpeed_{kPtzDefaultServoSpeed};
    std::atomic<double> absoluteArrowStepMax_{0.1};
    std::atomic<double> absoluteJoystickFactor_{0.05};

    // Main thread only: the on-screen items and the drag in progress.
    std::vector<PtzItem> items_;
    double knobHalfSize_ = kPtzJoystickRadius;
    double grabOffsetX_ = 0, grabOffsetY_ = 0;
};

}  // namespace feedviewer
