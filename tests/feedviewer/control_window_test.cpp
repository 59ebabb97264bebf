// The camera-control window offscreen: it opens docked beside the main window and follows it,
// keeps where the user puts it, hides to the settings button and comes back, goes with a change of
// source, and its keys and controls reach camera control. The KVM switch shows with the source's
// status and a change of source ends KVM control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "core/Monitor.h"
#include "core/monitor_settings.h"
#include "ui/PTZWindow.h"
#include "ui/ViewController.h"
#include "ui/key_identity.h"
#include "window_fixture.h"

namespace {

using namespace feedviewer;

// Runs a real main window and its camera-control window against one monitor and checks three
// places for each action: the widgets, the stored settings and the control state behind them. The
// fixture opens both windows before each test, so a test begins with the camera window visible.
// Input goes in as synthetic key and mouse events, and whatever may take effect later in the event
// loop is awaited with spinUntil. The last group needs no window and checks the key translation
// functions directly from tables of events.
class PtzWindowTest : public OffscreenWindowTest {
protected:
    // The order matters: the main window is shown and its events processed before camera support
    // is announced, and only then is the camera window asked for. The ASSERT at the end is fatal,
    // and googletest skips the test body after a fatal failure in SetUp, so tests can use ptz
    // without a null check.
    void SetUp() override {
        OffscreenWindowTest::SetUp();
        window = std::make_unique<ViewController>(monitor, *store, QString::fromStdString(rvx::test::buildPath("resources/feedviewer")));
        window->viewDidLoad();
        window->move(100, 80);
        window->show();
        QApplication::processEvents();
        // As the receive thread does when the source reports camera control.
        monitor.reception.ptzSupported = 1;
        monitor.ptz.setPtzSupported(true);
        window->openPTZWindow();
        ASSERT_TRUE(spinUntil([this] { return window->ptzWindow() != nullptr && window->ptzWindow()->isVisible(); }));
        ptz = window->ptzWindow();
    }

    // Destroys the main window while the monitor and store it was built with still exist.
    void TearDown() override { window.reset(); }

    // Turns the stored offsets into a screen position. The horizontal offset counts rightwards
    // from the main window's right edge, the vertical one upwards from its top, hence the minus.
    // With -184 and -23 the camera window starts 184 pixels inside the right edge and 23 below the
    // top. The settings are read at each call, so the same helper serves after the user has moved
    // the window.
    QPoint expectedTopLeft() const {
        const QRect main = window->frameGeometry();
        return {main.x() + main.width() + monitor.settings.ptzWindowRelativeToScreenLeft,
                main.y() - monitor.settings.ptzWindowRelativeToScreenTop};
    }

    // Leaves the button down, so a test can look at the held state before it calls release. Both
    // points are in the camera window's coordinates.
    void drag(QPoint from, QPoint to) {
        QMouseEvent press(QEvent::MouseButtonPress, from, ptz->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ptz, &press);
        // A move event names no button as its cause; the held one appears only in the buttons
        // argument.
        QMouseEvent move(QEvent::MouseMove, to, ptz->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ptz, &move);
    }
    void release(QPoint at) {
        // The buttons argument describes the state after the event, so it no longer contains the
        // left button.
        QMouseEvent up(QEvent::MouseButtonRelease, at, ptz->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(ptz, &up);
    }

    std::unique_ptr<ViewController> window;
    // Not owned here; taken from the main window at the end of SetUp.
    PTZWindow* ptz = nullptr;
};

TEST_F(PtzWindowTest, OpensDockedFollowsTheMainWindowAndKeepsWhereTheUserPutsIt) {
    EXPECT_EQ(monitor.settings.ptzWindowRelativeToScreenLeft, -184);
    EXPECT_EQ(monitor.settings.ptzWindowRelativeToScreenTop, -23);
    EXPECT_TRUE(spinUntil([this] { return ptz->frameGeometry().topLeft() == expectedTopLeft(); }))
        << ptz->frameGeometry().x() << "," << ptz->frameGeometry().y();
    EXPECT_EQ(monitor.ptz.state().windowLoaded, 1);

    window->move(300, 150);
    EXPECT_TRUE(spinUntil([this] { return ptz->frameGeometry().topLeft() == expectedTopLeft(); })) << "follows";

    const QRect main = window->frameGeometry();
    // Placed 12 right of the main window's edge and 40 below its top, which must be stored as 12
    // and -40, since the vertical offset counts upwards.
    ptz->move(main.x() + main.width() + 12, main.y() + 40);
    EXPECT_TRUE(spinUntil([this] { return monitor.settings.ptzWindowRelativeToScreenLeft == 12; }));
    EXPECT_EQ(monitor.settings.ptzWindowRelativeToScreenTop, -40);
    window->move(200, 100);
    EXPECT_TRUE(spinUntil([this] { return ptz->frameGeometry().topLeft() == expectedTopLeft(); }))
        << "the new offset holds";
}

TEST_F(PtzWindowTest, HidesToTheSettingsButtonComesBackAndGoesWithAChangeOfSource) {
    auto* settingsButton = window->findChild<QPushButton*>("showSettingsButton");
    ASSERT_NE(settingsButton, nullptr);
    QTest::mouseClick(ptz->hideWindow, Qt::LeftButton);
    EXPECT_FALSE(ptz->isVisible());
    EXPECT_TRUE(settingsButton->isVisible());
    // Brings the window back so that the last check starts from a visible one; otherwise it would
    // pass without the change of source doing anything.
    QTest::mouseClick(settingsButton, Qt::LeftButton);
    EXPECT_TRUE(ptz->isVisible());
    window->selectSource(0);
    EXPECT_FALSE(ptz->isVisible()) << "a change of source hides it";
}

TEST_F(PtzWindowTest, KeysAndControlsReachCameraControl) {
    // Must refer to the live state, not a copy, because the checks below read it again after each
    // action.
    const PtzControlState& s = monitor.ptz.state();
    ptz->activateWindow();
    // Press and release are sent separately because the arrow is the active control only while it
    // is held.
    QTest::keyPress(ptz, Qt::Key_Up);
    EXPECT_EQ(s.activeControl, kPtzUpArrow);
    QTest::keyRelease(ptz, Qt::Key_Up);
    EXPECT_EQ(s.activeControl, kPtzNoControl);
    EXPECT_EQ(s.panTiltStop, 1);

    QTest::keyClick(ptz, Qt::Key_PageUp);
    EXPECT_EQ(s.focusPosition, 510);
    EXPECT_EQ(ptz->focusSlider->value(), 510);
    // Each key moves focus by 10, so two steps down from 510 give 490.
    QTest::keyClick(ptz, Qt::Key_PageDown);
    QTest::keyClick(ptz, Qt::Key_PageDown);
    EXPECT_EQ(ptz->focusSlider->value(), 490);

    QTest::mouseClick(ptz->storeButton, Qt::LeftButton);
    EXPECT_EQ(s.storeArmed, 1);
    QTest::keyClick(ptz, Qt::Key_5, Qt::KeypadModifier | Qt::AltModifier);
    EXPECT_EQ(s.storeArmed, 0) << "a keyed store disarms";

    QTest::keyPress(ptz, Qt::Key_Plus, Qt::KeypadModifier);
    QTest::keyRelease(ptz, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(s.zoomStop, 1);

    ptz->servoSpeedSlider->setValue(30);
    EXPECT_EQ(monitor.settings.servoSpeed, 30);
    // The slider value counts in thousandths: 30 gives a largest step of 0.03.
    EXPECT_DOUBLE_EQ(monitor.ptz.absoluteArrowStepMaximum(), 0.03);
    ptz->operateInBG->setChecked(false);
    EXPECT_EQ(s.backgroundOperation, 0);

    // The knob dragged beyond its travel stays on the circle, pressed; released it comes back.
    auto* knob = ptz->findChild<QLabel*>("JoyStickImg");
    ASSERT_NE(knob, nullptr);
    const QPoint rest = knob->pos();
    const QPoint centre = knob->geometry().center();
    // The pull of 60 pixels is cut to the knob's travel of 25, which already means full pan, 1.0.
    drag(centre, centre + QPoint(60, 0));
    EXPECT_EQ(s.activeControl, kPtzJoystick);
    EXPECT_DOUBLE_EQ(s.panValue, 1.0);
    EXPECT_EQ(knob->pos(), rest + QPoint(25, 0));
    release(centre + QPoint(60, 0));
    EXPECT_EQ(knob->pos(), rest);
    EXPECT_EQ(s.activeControl, kPtzNoControl);

    // Keys do nothing once the source no longer accepts camera control.
    monitor.ptz.setPtzSupported(false);
    QTest::keyPress(ptz, Qt::Key_Left);
    EXPECT_EQ(s.activeControl, kPtzNoControl);
}

TEST_F(PtzWindowTest, TheKvmSwitchTurnsKvmControlOnAndAChangeOfSourceEndsIt) {
    auto* kvm = window->findChild<QCheckBox*>("kvmIcon");
    ASSERT_NE(kvm, nullptr);
    EXPECT_FALSE(kvm->isVisible()) << "hidden until the source's status arrives";
    window->showKVMIcon();
    ASSERT_TRUE(spinUntil([kvm] { return kvm->isVisible(); }));
    QTest::mouseClick(kvm, Qt::LeftButton);
    EXPECT_TRUE(monitor.kvm.controlActive());
    EXPECT_TRUE(monitor.kvm.gateOpen());
    EXPECT_EQ(kvm->focusPolicy(), Qt::NoFocus) << "keys stay with the picture";
    window->selectSource(0);
    EXPECT_FALSE(kvm->isVisible());
    EXPECT_FALSE(kvm->isChecked());
    EXPECT_FALSE(monitor.kvm.controlActive());
}

// Needs no window, as the functions take a key event or a key code.
TEST(KeyIdentityTest, KeysMapByWhatTheyAre) {
    using common::KvmKey;
    struct Named {
        Qt::Key key;
        KvmKey kvm;
    };
    // Return and keypad Enter stay distinct, Insert becomes Help, and keys without an entry of
    // their own, such as F11 or a letter, give Other.
    for (const Named n : {Named{Qt::Key_Return, KvmKey::Return}, Named{Qt::Key_Enter, KvmKey::KeypadEnter},
                          Named{Qt::Key_Backspace, KvmKey::Backspace}, Named{Qt::Key_Delete, KvmKey::ForwardDelete},
                          Named{Qt::Key_F1, KvmKey::F1}, Named{Qt::Key_F10, KvmKey::F10}, Named{Qt::Key_F13, KvmKey::F13},
                          Named{Qt::Key_F15, KvmKey::F15}, Named{Qt::Key_Insert, KvmKey::Help},
                          Named{Qt::Key_PageDown, KvmKey::PageDown}, Named{Qt::Key_Up, KvmKey::Up},
                          Named{Qt::Key_F11, KvmKey::Other}, Named{Qt::Key_A, KvmKey::Other}}) {
        const QKeyEvent event(QEvent::KeyPress, n.key, Qt::NoModifier);
        EXPECT_EQ(kvmKeyFor(event), n.kvm) << n.key;
    }
    struct Typed {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::string unmodified;
    };
    // Control+A arrives with the text U+0001 and must still yield "a", whereas Shift keeps its
    // effect and yields "A".
    for (const Typed& t : {Typed{Qt::Key_A, Qt::ControlModifier, QString(QChar(1)), "a"},
                          Typed{Qt::Key_A, Qt::ShiftModifier, "A", "A"}, Typed{Qt::Key_5, Qt::KeypadModifier, "5", "5"},
                          Typed{Qt::Key_Tab, Qt::NoModifier, "\t", "\t"}}) {
        const QKeyEvent event(QEvent::KeyPress, t.key, t.modifiers, t.text);
        EXPECT_EQ(unmodifiedText(event), t.unmodified) << t.key;
    }
    EXPECT_EQ(kvmModifierFor(Qt::Key_Super_L), common::kKvmModifierCommand);
    EXPECT_EQ(kvmModifierFor(Qt::Key_Alt), common::kKvmModifierOption);
    EXPECT_EQ(kvmModifierFor(Qt::Key_CapsLock), common::kKvmModifierCapsLock);
    EXPECT_EQ(kvmModifierFor(Qt::Key_A), 0u);

    struct Shortcut {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        PtzKey ptz;
        int preset;
    };
    // The keypad modifier decides for digits and signs: 7 on the pad is preset 7, while 7 on the
    // main row is no shortcut.
    for (const Shortcut c : {Shortcut{Qt::Key_7, Qt::KeypadModifier, PtzKey::preset, 7},
                             Shortcut{Qt::Key_7, Qt::NoModifier, PtzKey::other, 0},
                             Shortcut{Qt::Key_Plus, Qt::KeypadModifier, PtzKey::zoomIn, 0},
                             Shortcut{Qt::Key_Minus, Qt::KeypadModifier, PtzKey::zoomOut, 0},
                             Shortcut{Qt::Key_Minus, Qt::NoModifier, PtzKey::other, 0},
                             Shortcut{Qt::Key_F, Qt::NoModifier, PtzKey::autoFocus, 0},
                             Shortcut{Qt::Key_PageUp, Qt::NoModifier, PtzKey::focusPlus, 0},
                             Shortcut{Qt::Key_Left, Qt::NoModifier, PtzKey::left, 0}}) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        // Starts at -1, a value no row expects, so the check also proves that the function writes
        // 0 when the key is not a preset.
        int preset = -1;
        EXPECT_EQ(ptzKeyFor(event, preset), c.ptz) << c.key;
        EXPECT_EQ(preset, c.preset) << c.key;
    }
}

TEST_F(PtzWindowTest, TheCameraMenuSwitchesReachCameraControl) {
    // Compared with the mode found at the start, so the test holds whichever mode is the default.
    const bool absolute = monitor.ptz.absoluteMode();
    window->absolutePTZSwitch();
    EXPECT_NE(monitor.ptz.absoluteMode(), absolute);
    EXPECT_EQ(monitor.settings.absolutePTZMode != 0, monitor.ptz.absoluteMode());
}

}  // namespace
