// Camera control on a hand-driven clock: the speeds, ramps, repeats and stops of the periodic
// step, absolute steps, flips, presets and store arming, focus limits, the zoom thumb's cube, the
// keys, and the docking beside the main window.
#include <gtest/gtest.h>

#include <cmath>

#include "core/ptz_docking.h"
#include "ptz_test_support.h"

namespace {

using namespace ptztest;

// Twice the servo speed over 75, for a servo speed of 12. It scales a deflection between -1 and 1
// to the speed that is sent.
constexpr double kSpeedFactor12 = 12 * 2.0 / 75.0;  // 0.32

// In speed mode pan goes out negated and tilt does not, so a full deflection to the right is sent
// as -0.32.
TEST(PtzControllerTest, FullRightJoystickSendsMinusTheSpeedFactorAndReleaseStopsTwice) {
    Rig rig;
    rig.ptz.mouseDown(75, 65);  // the knob's rest centre
    // The drag is 40 long but the knob's radius is 25, so the view shows 25 and the pan value is
    // limited to 1.0.
    rig.ptz.mouseDragged(75 + 40, 65);  // beyond the radius: held on the circle
    EXPECT_DOUBLE_EQ(rig.ptz.state().panValue, 1.0);
    EXPECT_DOUBLE_EQ(rig.view.lastDx, 25.0);
    rig.ptz.tick();
    ASSERT_EQ(rig.sink.calls.size(), 1u);
    EXPECT_EQ(rig.sink.calls[0].call, (PtzCall{PtzCommandKind::panTiltSpeed, 0, static_cast<float>(-kSpeedFactor12), 0}));

    rig.sink.calls.clear();
    rig.ptz.mouseUp();
    rig.ptz.tick();
    // The zoom stop of the release, then (0, 0) twice, 10 ms apart.
    ASSERT_EQ(rig.sink.calls.size(), 3u);
    EXPECT_EQ(rig.sink.calls[0].call.kind, PtzCommandKind::zoomSpeed);
    EXPECT_EQ(rig.sink.calls[0].call.a, 0.0f);
    EXPECT_EQ(rig.sink.calls[1].call, (PtzCall{PtzCommandKind::panTiltSpeed, 0, 0, 0}));
    EXPECT_EQ(rig.sink.calls[2].call, (PtzCall{PtzCommandKind::panTiltSpeed, 0, 0, 0}));
    EXPECT_NEAR(rig.sink.calls[2].at_s - rig.sink.calls[1].at_s, 0.010, 1e-9);
    rig.sink.calls.clear();
    rig.tickFor(0.5);
    EXPECT_TRUE(rig.sink.calls.empty()) << "nothing more once stopped";
}

// The ramp holds 0.0005 for the first 0.3 s and then rises in a straight line to 1.0 at 2.5 s. At
// 1.4 s half of those 2.2 s have passed, giving 0.50025, which is sent as about 0.16 after the
// speed factor.
TEST(PtzControllerTest, HeldUpArrowRampsTheTiltSpeed) {
    Rig rig;
    const double pressed = rig.clock.now;
    rig.ptz.keyDown(PtzKey::up, 0, false);
    struct Case {
        double after_s;
        double tilt;
    };
    const Case cases[] = {
        {0.0, 0.0005}, {0.29, 0.0005}, {0.3, 0.0005}, {1.4, 0.0005 + 0.9995 * 0.5}, {2.5, 1.0}, {4.0, 1.0},
    };
    for (const Case& c : cases) {
        rig.sink.calls.clear();
        // Set from the moment of the press and not added up, so the times in the table are
        // absolute.
        rig.clock.now = pressed + c.after_s;
        rig.ptz.tick();
        if (rig.sink.calls.empty()) continue;  // unchanged and within 50 ms of the last send
        const PtzCall call = rig.sink.calls.back().call;
        EXPECT_EQ(call.kind, PtzCommandKind::panTiltSpeed);
        EXPECT_NEAR(call.b, c.tilt * kSpeedFactor12, 1e-6) << "at " << c.after_s << " s";
        EXPECT_EQ(call.a, 0.0f);
    }
    // Key repeat (a second key down) does not restart the ramp.
    rig.ptz.keyDown(PtzKey::up, 0, false);
    rig.sink.calls.clear();
    // A restarted ramp would be 0.1 s old here and send 0.0005 times the factor instead of the
    // full 0.32.
    rig.clock.now += 0.1;
    rig.ptz.tick();
    ASSERT_FALSE(rig.sink.calls.empty());
    EXPECT_NEAR(rig.sink.calls.back().call.b, kSpeedFactor12, 1e-6);
}

TEST(PtzControllerTest, UnchangedSpeedsRepeatEvery50Milliseconds) {
    Rig rig;
    rig.ptz.mouseDown(75, 65);
    // Up is a smaller y in the view but a positive tilt. A drag of 10 against the radius of 25
    // gives 0.4, sent as 0.128.
    rig.ptz.mouseDragged(75, 65 - 10);  // up: tilt 0.4
    rig.tickFor(0.5, 0.01);
    for (const auto& c : rig.sink.calls) EXPECT_NEAR(c.call.b, 0.4 * kSpeedFactor12, 1e-6);
    const auto gaps = rig.gaps(PtzCommandKind::panTiltSpeed);
    // Gaps of at most 0.06 s fit about eight times into half a second, so seven leaves a small
    // margin.
    ASSERT_GE(gaps.size(), 7u);
    for (double gap : gaps) {
        // The clock moves in steps of 10 ms, so a repeat due after 50 ms may come up to one step
        // late. The 1e-9 absorbs the rounding of the added steps.
        EXPECT_GE(gap, 0.05 - 1e-9);
        EXPECT_LT(gap, 0.06 + 1e-9) << "resent on the first step after 50 ms";
    }
}

// Absolute steps carry a position, not a speed. With at most 0.012 a step, the way from 0 to 1
// takes at least 84 steps, and the small steps at the start of the ramp add to that; 40 s is ample
// time to arrive.
TEST(PtzControllerTest, AbsoluteRightArrowStepsAtMostServoSpeedPerThousandAndStopsAtOne) {
    Rig rig;
    rig.ptz.setAbsoluteMode(true);
    rig.ptz.keyDown(PtzKey::right, 0, false);
    rig.tickFor(40.0, 0.01);
    const auto steps = rig.sink.kinds(PtzCommandKind::panTiltStep);
    ASSERT_GT(steps.size(), 100u);
    float previous = 0;
    double previousTime = 0;
    // The first step has no predecessor, so it is exempt from the check of the interval. Its size
    // is still checked against the starting position 0.
    bool first = true;
    for (const auto& c : rig.sink.calls) {
        if (c.call.kind != PtzCommandKind::panTiltStep) continue;
        EXPECT_LE(c.call.a - previous, 12 / 1000.0 + 1e-6);
        EXPECT_GE(c.call.a, previous);
        EXPECT_EQ(c.call.b, 0.0f);
        if (!first) {
            EXPECT_GT(c.at_s - previousTime, 0.03 - 1e-9);
        }
        previous = c.call.a;
        previousTime = c.at_s;
        first = false;
    }
    // Compared exactly: the last step is limited to 1 and must not stop just short of it or pass
    // it.
    EXPECT_EQ(steps.back().a, 1.0f);
    EXPECT_FLOAT_EQ(rig.ptz.state().absolutePan, 1.0f);
    // The first steps are the ramp's start.
    EXPECT_FLOAT_EQ(steps.front().a, 0.0005f);
}

// A flip changes the sign on the way out. The kept position stays unflipped: with both flips set,
// (0.25, 0.5) is sent as (-0.25, -0.5) while the state still reads (0.25, 0.5).
TEST(PtzControllerTest, FlipsNegateEverySentPanAndTiltButNotTheKeptPosition) {
    struct Case {
        bool flipPan, flipTilt;
        float pan, tilt;  // signs expected for a right-up deflection, before -P in speed mode
    };
    const Case cases[] = {{false, false, 1, 1}, {true, false, -1, 1}, {false, true, 1, -1}, {true, true, -1, -1}};
    for (const Case& c : cases) {
        Rig speed;
        speed.ptz.setFlips(c.flipPan, c.flipTilt);
        speed.ptz.mouseDown(75, 65);
        speed.ptz.mouseDragged(85, 55);
        speed.ptz.tick();
        ASSERT_EQ(speed.sink.calls.size(), 1u);
        // Both axes are deflected by 10 of 25, so the value is 0.4 * 0.32 = 0.128. The diagonal is
        // about 14 long and inside the circle, so neither axis is shortened.
        const double v = 10 / 25.0 * kSpeedFactor12;
        EXPECT_NEAR(speed.sink.calls[0].call.a, -c.pan * v, 1e-6);
        EXPECT_NEAR(speed.sink.calls[0].call.b, c.tilt * v, 1e-6);

        Rig absolute;
        absolute.ptz.setAbsoluteMode(true);
        absolute.ptz.setFlips(c.flipPan, c.flipTilt);
        absolute.ptz.sendPtzCommand(PtzCommandKind::panTiltStep, 0, 0.25f, 0.5f);
        ASSERT_EQ(absolute.sink.calls.size(), 1u);
        EXPECT_EQ(absolute.sink.calls[0].call.a, c.pan * 0.25f);
        EXPECT_EQ(absolute.sink.calls[0].call.b, c.tilt * 0.5f);
        EXPECT_EQ(absolute.ptz.state().absolutePan, 0.25f);
        EXPECT_EQ(absolute.ptz.state().absoluteTilt, 0.5f);
    }
}

// Full down is a tilt of -1, and a joystick step is the deflection times servo speed / 2000. From
// position 0 the first position sent is therefore -0.006, half of what an arrow key may move in
// one step.
TEST(PtzControllerTest, AbsoluteJoystickStepsScaleWithServoSpeed) {
    Rig rig;
    rig.ptz.setAbsoluteMode(true);
    rig.ptz.mouseDown(75, 65);
    rig.ptz.mouseDragged(75, 65 + 25);  // full down
    rig.clock.now += 0.001;
    rig.ptz.tick();
    ASSERT_EQ(rig.sink.calls.size(), 1u);
    EXPECT_FLOAT_EQ(rig.sink.calls[0].call.b, static_cast<float>(-12 / 2000.0));
    rig.ptz.mouseUp();
    EXPECT_DOUBLE_EQ(rig.ptz.state().tiltValue, -1.0) << "absolute mode keeps the deflection; nothing is active";
    rig.sink.calls.clear();
    rig.tickFor(0.3);
    EXPECT_EQ(rig.sink.kinds(PtzCommandKind::panTiltStep).size(), 0u);
}

// Half of the thumb's travel of 37 is 18.5, and 0.5 cubed is 0.125, which gives fine control near
// the middle. A drag beyond the travel is held at -1.
TEST(PtzControllerTest, ZoomThumbSendsTheCubeOfItsTravelOnEveryStep) {
    Rig rig;
    rig.ptz.mouseDown(210, 70);
    rig.ptz.mouseDragged(210, 70 - 18.5);
    EXPECT_DOUBLE_EQ(rig.ptz.state().zoomThumbValue, 0.125);
    rig.ptz.mouseDragged(210, 70 + 100);  // held at the bottom of its travel
    EXPECT_DOUBLE_EQ(rig.ptz.state().zoomThumbValue, -1.0);
    rig.ptz.mouseDragged(210, 70 - 18.5);
    // The clock stands still between these ticks, yet three commands go out: the 50 ms spacing of
    // unchanged pan and tilt speeds does not apply to the thumb.
    for (int i = 0; i < 3; ++i) rig.ptz.tick();
    const auto zooms = rig.sink.kinds(PtzCommandKind::zoomSpeed);
    ASSERT_EQ(zooms.size(), 3u);
    for (const auto& z : zooms) EXPECT_FLOAT_EQ(z.a, 0.125f);
    rig.sink.calls.clear();
    rig.ptz.mouseUp();
    EXPECT_FALSE(rig.view.lastPressed);
    EXPECT_EQ(rig.view.lastDy, 0.0);
    // The release is followed by a zoom speed of 0 on the next step, and by no further zoom
    // command on the step after that.
    rig.ptz.tick();
    ASSERT_FALSE(rig.sink.calls.empty());
    EXPECT_EQ(rig.sink.calls[0].call, (PtzCall{PtzCommandKind::zoomSpeed, 0, 0, 0}));
    rig.sink.calls.clear();
    rig.ptz.tick();
    EXPECT_TRUE(rig.sink.kinds(PtzCommandKind::zoomSpeed).empty());
}

TEST(PtzControllerTest, StoreArmsTheNextPresetAndPresetsGoZeroBased) {
    Rig rig;
    rig.ptz.userPressedStore();
    EXPECT_TRUE(rig.view.storeArmed);
    // The same button does two things here: armed, it stores and disarms; pressed again, it
    // recalls. Button 3 is sent as index 2, and a recall carries 1.0 in its first value.
    rig.ptz.userPressedPreset(3);
    rig.ptz.userPressedPreset(3);
    ASSERT_EQ(rig.sink.calls.size(), 2u);
    EXPECT_EQ(rig.sink.calls[0].call, (PtzCall{PtzCommandKind::storePreset, 2, 0, 0}));
    EXPECT_EQ(rig.sink.calls[1].call, (PtzCall{PtzCommandKind::recallPreset, 2, 1.0f, 0}));
    EXPECT_FALSE(rig.view.storeArmed);
    // Pressing store twice disarms.
    rig.ptz.userPressedStore();
    rig.ptz.userPressedStore();
    EXPECT_EQ(rig.ptz.state().storeArmed, 0);
}

// The last argument of keyDown stands for Option and picks between storing and recalling. Key 5 is
// sent as index 4, counted from zero like the buttons.
TEST(PtzControllerTest, KeypadPresetsStoreWithOptionAndRecallWithout) {
    Rig rig;
    rig.ptz.userPressedStore();
    rig.ptz.keyDown(PtzKey::preset, 5, true);
    rig.ptz.keyDown(PtzKey::preset, 5, false);
    ASSERT_EQ(rig.sink.calls.size(), 2u);
    EXPECT_EQ(rig.sink.calls[0].call, (PtzCall{PtzCommandKind::storePreset, 4, 0, 0}));
    EXPECT_EQ(rig.sink.calls[1].call, (PtzCall{PtzCommandKind::recallPreset, 4, 1.0f, 0}));
    EXPECT_EQ(rig.ptz.state().storeArmed, 0) << "a keyed preset disarms the store button";
}

// The slider runs from 0 to 1000 in button steps of 10 and is sent divided by 1000. From 5 a step
// down stops at 0, and from 995 a step up stops at 1000. At 0 another press down still sends a
// command.
TEST(PtzControllerTest, FocusStaysWithinItsRange) {
    struct Case {
        int from;
        bool plus;
        int to;
    };
    for (const Case c : {Case{5, false, 0}, Case{0, false, 0}, Case{995, true, 1000}, Case{500, true, 510}}) {
        Rig rig;
        rig.ptz.userChangedFocus(c.from);
        // Setting the starting value sends a command of its own, which must not be counted below.
        rig.sink.calls.clear();
        if (c.plus)
            rig.ptz.userPressedFocusPlus();
        else
            rig.ptz.userPressedFocusMinus();
        EXPECT_EQ(rig.view.focusSlider, c.to);
        ASSERT_EQ(rig.sink.calls.size(), 1u);
        EXPECT_EQ(rig.sink.calls[0].call, (PtzCall{PtzCommandKind::focus, 0, static_cast<float>(c.to / 1000.0), 0}));
    }
    Rig rig;
    rig.ptz.userPressedAutoFocus();
    EXPECT_TRUE(rig.view.autoFocusOn);
    // A focus set by hand switches auto focus off.
    rig.ptz.userChangedFocus(250);
    EXPECT_FALSE(rig.view.autoFocusOn);
    // A nudge of -0.02 moves the slider by 2, from 250 to 248; from 1 it stops at 0 and does not
    // go negative.
    rig.ptz.spaceMouseFocus(-0.02);
    EXPECT_EQ(rig.ptz.state().focusPosition, 248);
    rig.ptz.userChangedFocus(1);
    rig.ptz.spaceMouseFocus(-0.02);
    EXPECT_EQ(rig.ptz.state().focusPosition, 0);
}

// The slider rests at 500 and sends its distance from there divided by 500, so 750 gives 0.5. The
// zoom keys send a fixed 0.1 or -0.1 at once.
TEST(PtzControllerTest, ZoomSliderAndButtons) {
    Rig rig;
    rig.ptz.userChangedZoom(750);
    rig.ptz.userChangedZoom(500);
    rig.ptz.keyDown(PtzKey::zoomIn, 0, false);
    // The stop is left to the next step. The other zoom key is pressed before that step, so -0.1
    // goes out ahead of the 0.
    rig.ptz.keyUp(PtzKey::zoomIn);
    rig.ptz.keyDown(PtzKey::zoomOut, 0, false);
    rig.ptz.tick();
    const auto zooms = rig.sink.kinds(PtzCommandKind::zoomSpeed);
    ASSERT_EQ(zooms.size(), 5u);
    EXPECT_FLOAT_EQ(zooms[0].a, 0.5f);
    EXPECT_FLOAT_EQ(zooms[1].a, 0.0f);
    EXPECT_FLOAT_EQ(zooms[2].a, 0.1f);
    EXPECT_FLOAT_EQ(zooms[3].a, -0.1f);
    EXPECT_FLOAT_EQ(zooms[4].a, 0.0f) << "the key-up's stop on the next step";
}

TEST(PtzControllerTest, KeysAndStepsDoNothingWithoutCameraControl) {
    Rig rig;
    rig.ptz.setPtzSupported(false);
    // Steps run while a key is down and after it is up, so a key that had merely been remembered
    // would be noticed too.
    for (PtzKey key : {PtzKey::autoFocus, PtzKey::zoomIn, PtzKey::zoomOut, PtzKey::preset, PtzKey::focusPlus,
                       PtzKey::focusMinus, PtzKey::left, PtzKey::right, PtzKey::down, PtzKey::up}) {
        rig.ptz.keyDown(key, 1, false);
        rig.tickFor(0.1);
        rig.ptz.keyUp(key);
        rig.tickFor(0.1);
    }
    EXPECT_TRUE(rig.sink.calls.empty());
    EXPECT_EQ(rig.ptz.state().activeControl, kPtzNoControl);
}

// A position that was not sent must not be recorded, or the state would claim a place the camera
// was never told to go to. The later command replaces the position with 0.75, and its -3.0 is
// limited to -1.
TEST(PtzControllerTest, WithoutAReceiverCommandsAreDroppedAndThePositionStays) {
    Rig rig;
    rig.sink.receiver = false;
    rig.ptz.sendPtzCommand(PtzCommandKind::panTiltStep, 0, 0.5f, 0.5f);
    EXPECT_EQ(rig.ptz.state().absolutePan, 0.0f);
    rig.sink.receiver = true;
    rig.ptz.sendPtzCommand(PtzCommandKind::panTiltStep, 0, 0.75f, -3.0f);
    ASSERT_EQ(rig.sink.calls.size(), 1u);
    EXPECT_EQ(rig.sink.calls[0].call, (PtzCall{PtzCommandKind::panTiltStep, 0, 0.75f, -1.0f}));
}

// Built without the Rig, because the controller has to be seen before windowDidLoad. Until then a
// held key sends nothing and the two step factors have starting values. The servo speed of 20 then
// gives 20 / 1000 = 0.02, 20 / 2000 = 0.01 and 2 * 20 / 75.
TEST(PtzControllerTest, StepsWaitForTheWindowToLoad) {
    ManualClock clock;
    RecordingSink sink(clock);
    PtzController ptz(sink, clock);
    ptz.setPtzSupported(true);
    ptz.keyDown(PtzKey::up, 0, false);
    ptz.tick();
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_DOUBLE_EQ(ptz.absoluteArrowStepMaximum(), 0.1);
    EXPECT_DOUBLE_EQ(ptz.absoluteJoystickFactor(), 0.05);
    ptz.windowDidLoad(windowItems(), 20);
    EXPECT_DOUBLE_EQ(ptz.absoluteArrowStepMaximum(), 0.02);
    EXPECT_DOUBLE_EQ(ptz.absoluteJoystickFactor(), 0.01);
    EXPECT_DOUBLE_EQ(ptz.speedFactor(), 40 / 75.0);
    EXPECT_DOUBLE_EQ(ptz.knobRadius(), 20);
}

// Zoom repeats after 30 ms and focus after 10 ms. With clock steps of 5 ms a repeat can be one
// step late, so 0.3 s holds at least 8 zoom and 20 focus commands. The focus starts at 500, so 20
// nudges would end at 540, sent as 0.54.
TEST(PtzControllerTest, DeviceZoomAndFocusRepeatAtTheirIntervals) {
    Rig rig;
    rig.ptz.state().deviceZoomValue = 0.25;
    rig.ptz.state().deviceFocusDirection = 1;
    rig.tickFor(0.3, 0.005);
    const auto zooms = rig.sink.kinds(PtzCommandKind::zoomSpeed);
    const auto focuses = rig.sink.kinds(PtzCommandKind::focus);
    ASSERT_GE(zooms.size(), 8u);
    ASSERT_GE(focuses.size(), 20u);
    for (double gap : rig.gaps(PtzCommandKind::zoomSpeed)) EXPECT_TRUE(gap >= 0.03 - 1e-9 && gap < 0.035 + 1e-9) << gap;
    for (double gap : rig.gaps(PtzCommandKind::focus)) EXPECT_TRUE(gap >= 0.01 - 1e-9 && gap < 0.015 + 1e-9) << gap;
    EXPECT_FLOAT_EQ(zooms[0].a, 0.25f);
    // Each nudge moves the focus by 2 of 1000.
    EXPECT_FLOAT_EQ(focuses.back().a, (500 + 2 * static_cast<int>(focuses.size())) / 1000.0f);
    EXPECT_EQ(rig.ptz.state().deviceZoomActive, 1);
}

// Any offset shows the knob pressed at that place, and an offset of (0, 0) is the release.
TEST(PtzControllerTest, DeviceKnobOffsetsShowTheKnobDeflected) {
    Rig rig;
    rig.ptz.moveJoystick(10, -10);
    EXPECT_TRUE(rig.view.lastPressed);
    EXPECT_EQ(rig.view.lastDx, 10);
    EXPECT_EQ(rig.view.lastDy, -10);
    rig.ptz.moveJoystick(0, 0);
    EXPECT_FALSE(rig.view.lastPressed);
}

// The x offset is measured from the main window's right edge: 100 + 960 - 184 = 876. Screen y
// grows downwards while the offset's y grows upwards, so -23 places the top at 223. dockingOffset
// undoes this, which the round trip checks.
TEST(PtzDockingTest, TheWindowFollowsTheMainWindowByItsOffset) {
    const ScreenFrame main{100, 200, 960, 640};
    const ScreenPoint placed = dockedTopLeft(main, -184, -23);
    EXPECT_EQ(placed.x, 100 + 960 - 184);
    EXPECT_EQ(placed.y, 200 + 23);  // the offset is y up: -23 is below the top
    const ScreenPoint offset = dockingOffset(main, {placed.x, placed.y, 200, 400});
    EXPECT_EQ(offset.x, -184);
    EXPECT_EQ(offset.y, -23);
    // A window above and outside the main one: 1300 - (300 + 960) = 40 to the right, and 50 - 40 =
    // 10 upwards.
    const ScreenPoint moved = dockingOffset({300, 50, 960, 640}, {1300, 40, 200, 400});
    EXPECT_EQ(moved.x, 40);
    EXPECT_EQ(moved.y, 10);
}

}  // namespace
