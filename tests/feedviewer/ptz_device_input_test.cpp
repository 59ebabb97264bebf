// Joystick profiles and reports, 3D-mouse reports, and what both do to camera control.
#include <gtest/gtest.h>

#include <string>

#include "core/hidjoystick.h"
#include "core/joystick_profile.h"
#include "core/joystick_report.h"
#include "core/ptz_device_input.h"
#include "core/spacemouse.h"
#include "core/spacemouse_report.h"
#include "ptz_test_support.h"

namespace {

using namespace ptztest;

// Checks the path from a device's raw bytes to camera commands, one stage at a time. Profile XML
// becomes a list of entries, a report is applied through that list to a state of axis values and
// change flags, and a handler turns the state into calls on the Rig's controller. The 3D mouse
// takes the same path without a profile. State carries over from one report to the next, so
// clearChanges() goes between reports where a test asks what is new. kF is the speed factor for
// the Rig's servo speed of 12: 12 * 2 / 75 = 0.32.
constexpr double kF = 12 * 2.0 / 75.0;

std::string function(const std::string& type, const std::string& keyword, int index) {
    return "<function><type>" + type + "</type><PTZFunction>" + keyword + "</PTZFunction><HIDReportIndex>" +
           std::to_string(index) + "</HIDReportIndex><min>0</min><max>255</max></function>";
}

std::string profileText(const std::string& functions) {
    return "<joystick><deviceName>Test stick</deviceName><vendorIDMatch>1133</vendorIDMatch>"
           "<productIDMatch>-1</productIDMatch>" + functions + "</joystick>";
}

// Each entry gets a report index one above its position, so an entry that was lost or moved would
// show up as a wrong index.
TEST(JoystickProfileTest, EveryKeywordIgnoringCaseWithItsTypeAndIndex) {
    struct Case {
        const char* keyword;
        JoystickFunction function;
        int preset;
    };
    // The last two rows are the odd ones. An unknown keyword still takes a place in the list, with
    // the function none, and a preset number too large for an int reads as 0 while the function
    // stays recallPreset.
    const Case cases[] = {
        {"PANSPEED", JoystickFunction::panSpeed, 0},          {"tiltspeed", JoystickFunction::tiltSpeed, 0},
        {"ZoomSpeed", JoystickFunction::zoomSpeed, 0},        {"FOCUSSPEED", JoystickFunction::focusSpeed, 0},
        {"ZOOMINSPEED", JoystickFunction::zoomInSpeed, 0},    {"ZOOMOUTSPEED", JoystickFunction::zoomOutSpeed, 0},
        {"FOCUSINSPEED", JoystickFunction::focusInSpeed, 0},  {"FOCUSOUTSPEED", JoystickFunction::focusOutSpeed, 0},
        {"AutoFocus", JoystickFunction::autoFocus, 0},        {"RECALLPRESET_3", JoystickFunction::recallPreset, 3},
        {"storepreset_12", JoystickFunction::storePreset, 12}, {"JUMP", JoystickFunction::none, 0},
        {"RECALLPRESET_99999999999", JoystickFunction::recallPreset, 0},
    };
    std::string functions;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        functions += function(i % 2 == 0 ? "ANALOGAXIS" : "pushbutton", cases[i].keyword, static_cast<int>(i) + 1);
    const JoystickProfile profile = parseJoystickProfile(profileText(functions).c_str());
    EXPECT_EQ(profile.deviceName, "Test stick");
    EXPECT_EQ(profile.vendorMatch, 1133);
    EXPECT_EQ(profile.productMatch, -1);
    ASSERT_EQ(profile.functionCount, static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const JoystickProfileEntry& e = profile.entries[i];
        EXPECT_EQ(e.function, cases[i].function) << cases[i].keyword;
        EXPECT_EQ(e.presetNumber, cases[i].preset) << cases[i].keyword;
        EXPECT_EQ(e.reportIndex, static_cast<int>(i) + 1);
        EXPECT_EQ(e.type, i % 2 == 0 ? JoystickControlType::analogAxis : JoystickControlType::pushButton);
        EXPECT_EQ(e.min, 0);
        EXPECT_EQ(e.max, 255);
    }
}

// Of the 72 entries the first has no type and is dropped, and the SLIDER entry takes place 0. That
// leaves 63 places for the 70 buttons, so the last one kept has index 62.
TEST(JoystickProfileTest, EntriesWithoutTypeAreSkippedOddTypesCountAndTheListStopsAt64) {
    std::string functions = "<function><PTZFunction>PANSPEED</PTZFunction><HIDReportIndex>1</HIDReportIndex></function>";
    functions += "<function><type>SLIDER</type><PTZFunction>TILTSPEED</PTZFunction></function>";
    for (int i = 0; i < 70; ++i) functions += function("PUSHBUTTON", "AUTOFOCUS", i);
    const JoystickProfile profile = parseJoystickProfile(profileText(functions).c_str());
    ASSERT_EQ(profile.functionCount, 64);
    EXPECT_EQ(profile.entries[0].type, JoystickControlType::unknown);
    EXPECT_EQ(profile.entries[0].function, JoystickFunction::tiltSpeed);
    EXPECT_EQ(profile.entries[0].reportIndex, -1) << "a missing index reads as -1";
    EXPECT_EQ(profile.entries[63].reportIndex, 62);
}

TEST(JoystickProfileTest, BrokenOrMissingFilesGiveTheEmptyProfile) {
    for (const char* text : {"", "no markup at all", "<<<>>>"}) {
        const JoystickProfile profile = parseJoystickProfile(text);
        EXPECT_EQ(profile.functionCount, 0) << text;
    }
    EXPECT_EQ(loadJoystickProfile("/nonexistent/profile.xml").functionCount, 0);
    hidjoystick manager(nullptr, "/nonexistent/profile.xml");
    EXPECT_FALSE(manager.startJoystickInput({}));
    const HidMatch match = manager.matching();
    // Page 1 with usage 4 is the joystick in the USB HID usage tables, so devices are still
    // narrowed to that kind when no profile could be read.
    EXPECT_EQ(match.usagePage, 1);
    EXPECT_EQ(match.usage, 4);
    EXPECT_EQ(match.vendorId, 0) << "an empty profile matches any joystick";
}

TEST(JoystickProfileTest, TheDeliveredProfileParses) {
    const JoystickProfile profile = loadJoystickProfile(RVX_SOURCE_DIR "/feedviewer/resources/HIDJoystickProfiles/profile.xml");
    EXPECT_GE(profile.functionCount, 6);
    for (int i = 0; i < profile.functionCount; ++i) {
        EXPECT_NE(profile.entries[static_cast<std::size_t>(i)].function, JoystickFunction::none);
        // Index 0 would be the report id, which comes before the data bytes in the reports below,
        // so a usable entry begins at 1.
        EXPECT_GE(profile.entries[static_cast<std::size_t>(i)].reportIndex, 1);
    }
}

JoystickProfile profileOf(const std::string& functions) { return parseJoystickProfile(profileText(functions).c_str()); }

TEST(JoystickReportTest, AxesButtonsAndPrecedence) {
    struct Case {
        const char* name;
        std::string functions;
        std::vector<std::uint8_t> report;
        int pan, tilt, zoom, focus;
    };
    // Indexes count from the report id at byte 0. The zoom axis gives 255 - 55 = 200. A button
    // moves the value away from 128 by half its byte: 100 gives 128 + 50 = 178 for zoom in and 128
    // - 50 = 78 for zoom out, and 255 gives 128 - 127 = 1 for focus out. A pressed zoom button
    // beats the axis in either order of the profile.
    const Case cases[] = {
        {"pan and tilt bytes", function("ANALOGAXIS", "PANSPEED", 3) + function("ANALOGAXIS", "TILTSPEED", 4),
         {1, 0, 0, 200, 128}, 200, 128, 128, 128},
        {"zoom axis is complemented", function("ANALOGAXIS", "ZOOMSPEED", 1), {1, 55}, 128, 128, 200, 128},
        {"zoom button before the axis wins", function("PUSHBUTTON", "ZOOMINSPEED", 2) + function("ANALOGAXIS", "ZOOMSPEED", 1),
         {1, 55, 100}, 128, 128, 178, 128},
        {"axis before the button: the button is applied later", function("ANALOGAXIS", "ZOOMSPEED", 1) + function("PUSHBUTTON", "ZOOMOUTSPEED", 2),
         {1, 55, 100}, 128, 128, 78, 128},
        {"a released zoom button leaves the axis", function("PUSHBUTTON", "ZOOMINSPEED", 2) + function("ANALOGAXIS", "ZOOMSPEED", 1),
         {1, 55, 0}, 128, 128, 200, 128},
        {"focus buttons over the focus axis", function("PUSHBUTTON", "FOCUSOUTSPEED", 2) + function("ANALOGAXIS", "FOCUSSPEED", 1),
         {1, 10, 255}, 128, 128, 128, 1},
        {"focus in", function("PUSHBUTTON", "FOCUSINSPEED", 1), {1, 255}, 128, 128, 128, 255},
        {"an index beyond the report is skipped", function("ANALOGAXIS", "PANSPEED", 9), {1, 5}, 128, 128, 128, 128},
    };
    for (const Case& c : cases) {
        const JoystickProfile profile = profileOf(c.functions);
        JoystickState state;
        applyJoystickReport(profile, state, c.report.data(), c.report.size());
        EXPECT_EQ(state.pan, c.pan) << c.name;
        EXPECT_EQ(state.tilt, c.tilt) << c.name;
        EXPECT_EQ(state.zoom, c.zoom) << c.name;
        EXPECT_EQ(state.focus, c.focus) << c.name;
    }
}

TEST(JoystickReportTest, ChangesAreReportedOnceAndRequestsOnlyForNonZeroBytes) {
    const JoystickProfile profile = profileOf(function("ANALOGAXIS", "PANSPEED", 1) + function("PUSHBUTTON", "AUTOFOCUS", 2) +
                                              function("PUSHBUTTON", "RECALLPRESET_3", 3) + function("PUSHBUTTON", "STOREPRESET_4", 4));
    JoystickState state;
    const std::uint8_t centred[] = {1, 128, 0, 0, 0};
    EXPECT_FALSE(applyJoystickReport(profile, state, centred, sizeof centred)) << "the bytes start at the centre";
    const std::uint8_t moved[] = {1, 140, 0, 1, 0};
    EXPECT_TRUE(applyJoystickReport(profile, state, moved, sizeof moved));
    EXPECT_TRUE(state.panChanged);
    EXPECT_EQ(state.recallPreset, 3);
    EXPECT_EQ(state.storePreset, 0);
    EXPECT_FALSE(state.autoFocusRequested);
    // clearChanges() has to keep the pan value. Were it set back to 128, the same byte 140 would
    // count as a change again.
    state.clearChanges();
    const std::uint8_t again[] = {1, 140, 0, 0, 0};
    EXPECT_FALSE(applyJoystickReport(profile, state, again, sizeof again));
    EXPECT_EQ(state.pan, 140);
}

TEST(JoystickReportTest, OnlyReportIdOneIsRead) {
    hidjoystick manager(nullptr, "/nonexistent");
    int calls = 0;
    manager.startJoystickInput([&](const JoystickState&) { ++calls; });
    const std::uint8_t report[] = {2, 0, 0};
    manager.inputReport(2, report, sizeof report);
    EXPECT_EQ(calls, 0);
}

// Pan and tilt are flagged as changed whatever their values, so a stick at the centre still counts
// as a new input.
JoystickState stick(std::uint8_t pan, std::uint8_t tilt, std::uint8_t zoom = 128, std::uint8_t focus = 128) {
    JoystickState s;
    s.pan = pan;
    s.tilt = tilt;
    s.zoom = zoom;
    s.focus = focus;
    s.panChanged = s.tiltChanged = true;
    return s;
}

// The deflection is the distance from 128 over 128. For a pan byte of 200 that is 72 / 128 =
// 0.5625, which times kF gives 0.18, sent with the sign turned. The view gets 25 * 0.5625 =
// 14.0625.
TEST(JoystickHandlerTest, SpeedModeSendsTheDeflectionTimesTheSpeedFactor) {
    Rig rig;
    handleJoystickInput(rig.ptz, stick(200, 128));
    ASSERT_EQ(rig.sink.calls.size(), 1u);
    EXPECT_NEAR(rig.sink.calls[0].call.a, -(72 / 128.0) * kF, 1e-6);
    EXPECT_EQ(rig.sink.calls[0].call.b, 0.0f);
    EXPECT_EQ(rig.ptz.state().activeControl, kPtzJoystick);
    EXPECT_NEAR(rig.view.lastDx, 25 * 72 / 128.0, 1e-9);
    handleJoystickInput(rig.ptz, stick(128, 128));
    EXPECT_EQ(rig.sink.calls.back().call, (PtzCall{PtzCommandKind::panTiltSpeed, 0, 0, 0}));
    EXPECT_EQ(rig.ptz.state().activeControl, kPtzNoControl);
}

// Absolute mode takes two inputs to move: the first takes control and leaves the values at 0, and
// the second sets them.
TEST(JoystickHandlerTest, AbsoluteModeEngagesFirstThenMovesTheKnob) {
    Rig rig;
    rig.ptz.setAbsoluteMode(true);
    JoystickState first = stick(192, 128);
    first.tiltChanged = false;
    handleJoystickInput(rig.ptz, first);
    EXPECT_EQ(rig.ptz.state().activeControl, kPtzJoystick);
    EXPECT_EQ(rig.ptz.state().panValue, 0.0);
    handleJoystickInput(rig.ptz, stick(192, 64));
    EXPECT_DOUBLE_EQ(rig.ptz.state().panValue, 0.5);
    EXPECT_DOUBLE_EQ(rig.ptz.state().tiltValue, -0.5);
    EXPECT_DOUBLE_EQ(rig.view.lastDx, 0.5 * 20) << "the knob's own radius";
    EXPECT_TRUE(rig.sink.calls.empty()) << "the periodic step sends the steps";
    // Time stands still on the manual clock, so it is moved on by hand before tick() to let a step
    // fall due. Its size is 0.5 * 12 / 2000 = 0.003.
    rig.clock.now += 0.05;
    rig.ptz.tick();
    ASSERT_EQ(rig.sink.calls.size(), 1u);
    EXPECT_FLOAT_EQ(rig.sink.calls[0].call.a, static_cast<float>(0.5 * 12 / 2000.0));
    handleJoystickInput(rig.ptz, stick(128, 128));
    EXPECT_EQ(rig.ptz.state().activeControl, kPtzNoControl);
    EXPECT_EQ(rig.ptz.state().pressedItem, -1);
}

TEST(JoystickHandlerTest, ZoomRestZoneFocusDirectionAndButtons) {
    struct Case {
        std::uint8_t zoom;
        double value;
    };
    // Up to 5 either side of 128 is rest. Beyond that, 5 is taken off the signed distance and the
    // result is divided by 256: 140 gives 12 - 5 = 7, and 0 gives -128 - 5 = -133. Each value gets
    // its own Rig, so no zoom is left over.
    for (const Case c : {Case{130, 0.0}, Case{123, 0.0}, Case{133, 0.0}, Case{140, 7 / 256.0}, Case{0, -133 / 256.0}}) {
        Rig rig;
        handleJoystickInput(rig.ptz, stick(128, 128, c.zoom));
        EXPECT_DOUBLE_EQ(rig.ptz.state().deviceZoomValue, c.value) << int(c.zoom);
    }
    Rig rig;
    // The tick between the two inputs makes the zoom active, so that the return to 128 has a
    // running zoom to stop.
    handleJoystickInput(rig.ptz, stick(128, 128, 200));
    rig.ptz.tick();
    EXPECT_EQ(rig.ptz.state().deviceZoomActive, 1);
    handleJoystickInput(rig.ptz, stick(128, 128, 128));
    EXPECT_EQ(rig.ptz.state().zoomStop, 1) << "leaving the rest zone's zoom is stopped once";
    EXPECT_EQ(rig.ptz.state().deviceZoomActive, 0);

    // Focus has no rest zone: 127, one step below the centre, already gives -1, the same as 0
    // does.
    for (const auto& [focus, direction] : {std::pair{128, 0}, std::pair{0, -1}, std::pair{255, 1}, std::pair{127, -1}}) {
        handleJoystickInput(rig.ptz, stick(128, 128, 128, static_cast<std::uint8_t>(focus)));
        EXPECT_EQ(rig.ptz.state().deviceFocusDirection, direction) << focus;
    }
    rig.sink.calls.clear();
    JoystickState buttons = stick(128, 128);
    buttons.autoFocusRequested = true;
    buttons.storePreset = 2;
    buttons.recallPreset = 3;
    handleJoystickInput(rig.ptz, buttons);
    const std::vector<PtzCommandKind> kinds = {PtzCommandKind::panTiltSpeed, PtzCommandKind::autoFocus,
                                               PtzCommandKind::storePreset, PtzCommandKind::recallPreset};
    ASSERT_EQ(rig.sink.calls.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(rig.sink.calls[i].call.kind, kinds[i]);
    // Preset numbers count from 1 in the state and from 0 in the command, so 2 is sent as 1.
    EXPECT_EQ(rig.sink.calls[2].call.preset, 1);
    EXPECT_EQ(rig.sink.calls[3].call.preset, 2);
}

TEST(JoystickHandlerTest, NothingWithoutCameraControl) {
    Rig rig;
    // The Rig turns camera control on, so it is turned off here. With each axis off its centre,
    // anything let through would show.
    rig.ptz.setPtzSupported(false);
    JoystickState s = stick(0, 255, 0, 0);
    s.autoFocusRequested = true;
    handleJoystickInput(rig.ptz, s);
    EXPECT_TRUE(rig.sink.calls.empty());
    EXPECT_EQ(rig.ptz.state().deviceZoomValue, 0.0);
    EXPECT_EQ(rig.ptz.state().deviceFocusDirection, 0);
}

// Packs each value as two bytes, low byte first, behind the id. Negative numbers go in as two's
// complement: -300 becomes d4 fe. Three values make a report of 7 bytes, six make 13.
std::vector<std::uint8_t> report16(std::uint8_t id, std::initializer_list<int> values) {
    std::vector<std::uint8_t> r{id};
    for (int v : values) {
        r.push_back(static_cast<std::uint8_t>(v & 0xff));
        r.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
    }
    return r;
}

TEST(SpaceMouseReportTest, ReportsOneTwoAndThreeWithTheirLengthsAndClamping) {
    SpaceMouseState s;
    auto r = report16(1, {100, 200, -300});
    EXPECT_TRUE(applySpaceMouseReport(s, r.data(), r.size()));
    EXPECT_EQ(s.translationX, 100);
    EXPECT_EQ(s.translationY, -200);
    EXPECT_EQ(s.translationZ, -300);

    r = report16(2, {1000, -40, 256});
    s.clearChanges();
    EXPECT_TRUE(applySpaceMouseReport(s, r.data(), r.size()));
    EXPECT_EQ(s.tilt, -512) << "minus 1000, clamped";
    EXPECT_EQ(s.rotationA, -40);
    EXPECT_EQ(s.pan, 256);
    EXPECT_FALSE(s.translationXChanged);

    r = report16(1, {1, 2, 3, 4, 5, 6});  // 13 bytes: tilt not negated, rotation negated
    s.clearChanges();
    EXPECT_TRUE(applySpaceMouseReport(s, r.data(), r.size()));
    EXPECT_EQ(s.translationY, -2);
    EXPECT_EQ(s.tilt, 4);
    EXPECT_EQ(s.rotationA, -5);
    EXPECT_EQ(s.pan, 6);

    s.clearChanges();
    EXPECT_FALSE(applySpaceMouseReport(s, r.data(), r.size())) << "the same values change nothing";
    // A wrong length, an unknown id or no bytes at all: the report is ignored. The filled ones
    // hold non-zero values against a fresh state, so a false return can't come from values that
    // happen to match.
    for (const auto& odd : {report16(1, {1, 2}), report16(2, {1, 2, 3, 4}), report16(4, {1, 2, 3}),
                            std::vector<std::uint8_t>{3, 1}, std::vector<std::uint8_t>{}}) {
        SpaceMouseState fresh;
        EXPECT_FALSE(applySpaceMouseReport(fresh, odd.data(), odd.size())) << odd.size();
    }

    SpaceMouseState b;
    // In report 3 the byte after the id holds the buttons, bit 0 for the first and bit 1 for the
    // second. A set bit presses its button, and a byte of 0 releases both.
    const std::uint8_t one[] = {3, 1, 0}, both[] = {3, 3, 0, 0, 0, 0, 0}, two[] = {3, 2, 0}, none[] = {3, 0, 0};
    EXPECT_TRUE(applySpaceMouseReport(b, one, 3));
    EXPECT_TRUE(b.button1 && b.button1Changed && !b.button2);
    b.clearChanges();
    EXPECT_TRUE(applySpaceMouseReport(b, two, 3));
    EXPECT_TRUE(b.button1 && b.button2) << "a set bit never releases the other button";
    EXPECT_FALSE(b.button1Changed);
    b.clearChanges();
    EXPECT_FALSE(applySpaceMouseReport(b, both, 7));
    EXPECT_TRUE(applySpaceMouseReport(b, none, 3));
    EXPECT_TRUE(!b.button1 && !b.button2 && b.button1Changed && b.button2Changed);
}

// Full deflection is 512 here, so a pan of 256 is half: 0.5 * 0.32 = 0.16, sent with the sign
// turned.
TEST(SpaceMouseHandlerTest, PanSpeedZoomRestZoneAndFocusButtons) {
    Rig rig;
    SpaceMouseState s;
    s.pan = 256;
    s.panChanged = true;
    handleSpaceMouseInput(rig.ptz, s);
    ASSERT_EQ(rig.sink.calls.size(), 1u);
    EXPECT_NEAR(rig.sink.calls[0].call.a, -0.5 * kF, 1e-6);
    EXPECT_EQ(rig.sink.calls[0].call.b, 0.0f);
    EXPECT_EQ(rig.ptz.state().activeControl, kPtzNoControl) << "speed mode leaves the active control";

    // A distance of up to 50 counts as rest. 306 lies 256 beyond it and gives 0.25, which fits a
    // divisor of 1024.
    for (const auto& [z, value] : {std::pair{40, 0.0}, std::pair{-50, 0.0}, std::pair{306, 0.25}}) {
        SpaceMouseState zoom;
        zoom.pan = 1;
        zoom.translationZ = z;
        handleSpaceMouseInput(rig.ptz, zoom);
        EXPECT_DOUBLE_EQ(rig.ptz.state().deviceZoomValue, value) << z;
    }

    rig.sink.calls.clear();
    SpaceMouseState buttons;
    buttons.pan = 1;
    buttons.button1 = buttons.button1Changed = true;
    handleSpaceMouseInput(rig.ptz, buttons);
    EXPECT_EQ(rig.ptz.state().deviceFocusDirection, -1);
    // button1 stays held through clearChanges(), so adding button2 makes it both at once. That
    // stops the focus movement and sends one autofocus command.
    buttons.clearChanges();
    buttons.button2 = buttons.button2Changed = true;
    handleSpaceMouseInput(rig.ptz, buttons);
    EXPECT_EQ(rig.ptz.state().deviceFocusDirection, 0);
    // The handler writes to the state it is given, so the next report has to be applied to that
    // same object.
    EXPECT_FALSE(buttons.button1 || buttons.button2) << "both count as released";
    const std::uint8_t release[] = {3, 0, 0};
    buttons.clearChanges();
    EXPECT_FALSE(applySpaceMouseReport(buttons, release, 3)) << "so their release changes nothing";
    EXPECT_EQ(rig.sink.kinds(PtzCommandKind::autoFocus).size(), 1u);
    buttons.clearChanges();
    buttons.button2 = buttons.button2Changed = true;
    handleSpaceMouseInput(rig.ptz, buttons);
    EXPECT_EQ(rig.ptz.state().deviceFocusDirection, 1);
}

TEST(SpaceMouseHandlerTest, AtRestSendsAStopAndAbsoluteModeReleases) {
    Rig rig;
    SpaceMouseState s;
    s.translationX = 100;
    s.translationXChanged = true;
    handleSpaceMouseInput(rig.ptz, s);
    ASSERT_EQ(rig.sink.calls.size(), 1u);
    EXPECT_EQ(rig.sink.calls[0].call, (PtzCall{PtzCommandKind::panTiltSpeed, 0, 0, 0}));

    rig.ptz.setAbsoluteMode(true);
    s.tilt = 256;
    s.tiltChanged = true;
    // As with the joystick, the first input takes control and the second moves the value, here to
    // 256 / 512 = 0.5. Letting go sets it back to 0.
    handleSpaceMouseInput(rig.ptz, s);
    EXPECT_EQ(rig.ptz.state().activeControl, kPtzJoystick);
    handleSpaceMouseInput(rig.ptz, s);
    EXPECT_DOUBLE_EQ(rig.ptz.state().tiltValue, 0.5);
    s.tilt = 0;
    handleSpaceMouseInput(rig.ptz, s);
    EXPECT_EQ(rig.ptz.state().activeControl, kPtzNoControl);
    EXPECT_EQ(rig.ptz.state().tiltValue, 0.0);
}

}  // namespace
