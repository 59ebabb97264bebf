// KVM control: the gate, every event kind with its message, and the pointer over the picture in
// a window whose picture fills the view, a letterboxed one and full screen.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/kvm_decoder.h"
#include "core/kvm_control.h"

namespace {

using namespace feedviewer;
using common::KvmButton;
using common::KvmKey;

// Collects the texts that the control sends and counts its requests for a geometry. The callbacks
// hold a pointer to the Rig, so it must stay where it was built. `texts` and `measurements` stand
// before `kvm` so that they exist when it is constructed.
struct Rig {
    std::vector<std::string> texts;
    int measurements = 0;
    KvmControl kvm{[this](const std::string& text) {
        texts.push_back(text);
        return true;
    }};

    // Starts switched on. The request is counted but not answered, so a test that wants pointer
    // messages has to call establishKVMGeometry itself.
    Rig() {
        kvm.setGeometryRequest([this] { ++measurements; });
        kvm.userSelectedKVM(1);
    }
    std::vector<common::KvmMessage> messages() const {
        std::vector<common::KvmMessage> out;
        for (const auto& t : texts) out.push_back(common::kvmExtractMessage(t).value_or(common::KvmMessage{}));
        return out;
    }
    // Drives every kind of event once.
    void everyEvent() {
        kvm.mouseButton(KvmButton::Left, false);
        kvm.scrollWheel(1, 0);
        kvm.key(KvmKey::Other, "a", "a", true);
        // Flipping Shift against the flags last seen makes this a change on a repeated call too;
        // passing the same flags twice would send nothing the second time.
        kvm.flagsChanged(kvm.previousModifierFlags() ^ common::kKvmModifierShift);
        // The x position grows with the number of texts, so a later call moves the pointer again
        // once something has been sent. An unmoved pointer is skipped by the step.
        kvm.pointerMoved(texts.size() + 10, 10);
        kvm.pointerStep();
    }
};

// Goes through the four combinations of the user's switch and the program's activity; both are
// needed for an event to pass.
TEST(KvmControlTest, EventsPassOnlyWhileSwitchedOnAndTheProgramIsActive) {
    struct Case {
        bool on, active;
        bool sends;
    };
    for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}, Case{false, false, false}}) {
        Rig rig;
        rig.kvm.userSelectedKVM(c.on ? 1 : 0);
        if (!c.active) rig.kvm.appGoingOut();
        rig.everyEvent();
        // No geometry is ever supplied here, so a pointer movement that passes the gate shows up
        // as a measurement request and not as a text. Counting both catches a leak of either sort.
        EXPECT_EQ(!rig.texts.empty() || rig.measurements > 0, c.sends) << c.on << c.active;
        if (!c.active) {
            // Coming back restores the activity but leaves the switch alone: with `on` set events
            // flow again, without it there is still silence.
            rig.kvm.appComingIn();
            rig.everyEvent();
            EXPECT_EQ(rig.texts.empty(), !c.on) << "active again";
        }
    }
    Rig rig;
    rig.kvm.hideKVMControl();
    rig.everyEvent();
    EXPECT_TRUE(rig.texts.empty()) << "a change of source ends KVM control";
    EXPECT_FALSE(rig.kvm.controlActive());
}

// Seventeen calls give fourteen messages. The two Other buttons and the key without characters are
// dropped, and the size check below would reveal an extra or a lost message before the texts are
// compared in order.
TEST(KvmControlTest, EveryEventKindWithItsMessage) {
    Rig rig;
    rig.kvm.mouseButton(KvmButton::Left, false);
    rig.kvm.mouseButton(KvmButton::Left, true);
    rig.kvm.mouseButton(KvmButton::Right, false);
    rig.kvm.mouseButton(KvmButton::Right, true);
    rig.kvm.mouseButton(KvmButton::Other, false);  // nothing
    rig.kvm.mouseButton(KvmButton::Other, true);   // nothing
    // The sign counts, not the amount: 3.5 and -0.1 become 120 and -120. The first argument is the
    // vertical one and wins when it is not zero, so the 7 is ignored; with 0 and -2 the horizontal
    // wheel sends -120.
    rig.kvm.scrollWheel(3.5, 7);
    rig.kvm.scrollWheel(-0.1, 0);
    rig.kvm.scrollWheel(0, -2);
    rig.kvm.key(KvmKey::Other, "a", "a", true);
    rig.kvm.key(KvmKey::Other, "a", "a", false);
    rig.kvm.key(KvmKey::Return, "\r", "\r", true);
    rig.kvm.key(KvmKey::Other, "", "", true);  // nothing: no characters
    // flagsChanged receives the complete set of modifiers and sends the difference from the
    // previous set. Going from Shift to Shift and Control presses Control (0xffe3), dropping Shift
    // then releases it (0xffe1), and adding Caps Lock presses that (0xffe5).
    rig.kvm.flagsChanged(common::kKvmModifierShift);
    rig.kvm.flagsChanged(common::kKvmModifierShift | common::kKvmModifierControl);
    rig.kvm.flagsChanged(common::kKvmModifierControl);
    rig.kvm.flagsChanged(common::kKvmModifierControl | common::kKvmModifierCapsLock);
    // The key line carries its own line break before the closing one.
    const std::vector<std::string> expected = {
        "KVM MSG: Mouse Click type 4 \n",
        "KVM MSG: Mouse Click type 7 \n",
        "KVM MSG: Mouse Click type 6 \n",
        "KVM MSG: Mouse Click type 9 \n",
        "KVM MSG: Mouse Wheel Y 120.0 \n",
        "KVM MSG: Mouse Wheel Y -120.0 \n",
        "KVM MSG: Mouse Wheel X -120.0 \n",
        "KVM MSG: Keyboard code=0x61 keyDown=1 dataLength=9\n\n",
        "KVM MSG: Keyboard code=0x61 keyDown=0 dataLength=9\n\n",
        "KVM MSG: Keyboard code=0xff0d keyDown=1 dataLength=9\n\n",
        "KVM MSG: Keyboard code=0xffe1 keyDown=1 dataLength=9\n\n",
        "KVM MSG: Keyboard code=0xffe3 keyDown=1 dataLength=9\n\n",
        "KVM MSG: Keyboard code=0xffe1 keyDown=0 dataLength=9\n\n",
        "KVM MSG: Keyboard code=0xffe5 keyDown=1 dataLength=9\n\n",
    };
    ASSERT_EQ(rig.texts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(common::kvmDescribeMetadata(rig.texts[i]), expected[i]);
        EXPECT_EQ(rig.texts[i].rfind("<rvx_kvm u=\"", 0), 0u);
    }
    // Compares one text whole. The checks above go through the project's own decoder and would
    // still pass if sender and decoder changed their encoding together.
    EXPECT_EQ(rig.texts[0], "<rvx_kvm u=\"BA==\"/>");
}

// The control remembers which keys it has reported as down. That record lets it release them when
// control ends, and lets it drop a release whose press was never sent.
TEST(KvmControlTest, EndingKvmControlLetsGoOfHeldKeysAndAReleaseWithoutAPressSendsNothing) {
    Rig rig;
    rig.kvm.key(KvmKey::Other, "k", "k", false);  // pressed before KVM control began
    EXPECT_TRUE(rig.texts.empty());
    rig.kvm.flagsChanged(common::kKvmModifierControl);
    rig.kvm.flagsChanged(common::kKvmModifierControl | common::kKvmModifierShift);
    rig.kvm.flagsChanged(common::kKvmModifierControl | common::kKvmModifierShift | common::kKvmModifierCapsLock);
    rig.kvm.key(KvmKey::Other, "a", "a", true);
    // Drops the presses, so that what follows holds nothing but the releases sent by switching
    // off.
    rig.texts.clear();
    rig.kvm.userSelectedKVM(0);
    std::vector<std::string> printed;
    for (const auto& t : rig.texts) printed.push_back(common::kvmDescribeMetadata(t));
    // The character key is let go first, then Control and Shift; the comparison fixes this order
    // as well.
    const std::vector<std::string> expected = {
        "KVM MSG: Keyboard code=0x61 keyDown=0 dataLength=9\n\n",
        "KVM MSG: Keyboard code=0xffe3 keyDown=0 dataLength=9\n\n",
        "KVM MSG: Keyboard code=0xffe1 keyDown=0 dataLength=9\n\n",
    };
    EXPECT_EQ(printed, expected) << "Caps Lock is a lock and stays";
    // The kept flags still contain Caps Lock but no longer the released Control and Shift.
    EXPECT_EQ(rig.kvm.previousModifierFlags(), common::kKvmModifierCapsLock);

    // Going to the background lets go too; nothing is sent once the program is inactive.
    rig.kvm.userSelectedKVM(1);
    // `b` is the one key held at this point, so going out must send exactly one release; the
    // earlier `a` is not released a second time.
    rig.kvm.key(KvmKey::Other, "b", "b", true);
    rig.texts.clear();
    rig.kvm.appGoingOut();
    ASSERT_EQ(rig.texts.size(), 1u);
    EXPECT_EQ(common::kvmDescribeMetadata(rig.texts[0]), "KVM MSG: Keyboard code=0x62 keyDown=0 dataLength=9\n\n");
    rig.kvm.appComingIn();
    rig.kvm.key(KvmKey::Other, "b", "b", false);
    EXPECT_EQ(rig.texts.size(), 1u) << "its release was already sent";
}

struct PointerCase {
    const char* name;
    KvmViewGeometry geometry;
    double x, y;                         // screen position
    std::optional<std::pair<float, float>> fractions;  // nothing: no message
};

// A fraction is the distance from the picture's corner divided by the picture's size, where the
// corner is the view's position plus the picture's offset inside the view. For "letterboxed three
// quarters", x is (760 - 100 - 120) / 720 = 0.75 and y is (265 - 130) / 540 = 0.25.
TEST(KvmControlTest, PointerFractionsOfThePictureInTheWindowLetterboxedAndFullScreen) {
    // A 960 x 540 view at (100, 130) on the screen whose picture fills it; the same view showing
    // a 4:3 picture (720 x 540, bars left and right); full screen 1280 x 1024 with a 16:9 picture
    // (1280 x 720, bars above and below).
    const KvmViewGeometry window{100, 130, 0, 0, 960, 540};
    const KvmViewGeometry letterboxed{100, 130, 120, 0, 720, 540};
    const KvmViewGeometry fullScreen{0, 0, 0, 152, 1280, 720};
    // The edges are not treated alike: a pointer exactly on the left edge sends 0.0, while one
    // exactly on the top or right edge sends nothing. At x = 150 the pointer is 50 into the view,
    // short of the picture's offset of 120, and so over the bar.
    const PointerCase cases[] = {
        {"window centre", window, 580, 400, std::pair{0.5f, 0.5f}},
        {"window left edge", window, 100, 265, std::pair{0.0f, 0.25f}},
        {"window top edge", window, 340, 130, std::nullopt},
        {"window right edge", window, 1060, 400, std::nullopt},
        {"over the control panel", window, 580, 680, std::nullopt},
        {"left of the window", window, 99, 400, std::nullopt},
        {"letterboxed centre", letterboxed, 580, 400, std::pair{0.5f, 0.5f}},
        {"letterboxed picture's left edge", letterboxed, 220, 400, std::pair{0.0f, 0.5f}},
        {"letterboxed three quarters", letterboxed, 220 + 540, 130 + 135, std::pair{0.75f, 0.25f}},
        {"over the bar", letterboxed, 150, 400, std::nullopt},
        {"full-screen centre", fullScreen, 640, 512, std::pair{0.5f, 0.5f}},
        {"full-screen bar above", fullScreen, 640, 100, std::nullopt},
        {"full-screen near the bottom", fullScreen, 320, 152 + 719, std::pair{0.25f, 719 / 720.0f}},
    };
    for (const PointerCase& c : cases) {
        // A new Rig for each case, so no earlier pointer position or text can influence the next
        // one.
        Rig rig;
        // The geometry has to be there before the movement; otherwise the step would ask for a
        // measurement and send nothing.
        rig.kvm.establishKVMGeometry(c.geometry);
        rig.kvm.pointerMoved(c.x, c.y);
        rig.kvm.pointerStep();
        if (!c.fractions) {
            EXPECT_TRUE(rig.texts.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(rig.texts.size(), 1u) << c.name;
        const auto message = common::kvmExtractMessage(rig.texts[0]);
        // The message is ten bytes long: one in front, the two fractions as 4-byte floats at
        // offsets 1 and 5, and the visibility at 9. The floats are not aligned, so they are copied
        // out with memcpy.
        ASSERT_TRUE(message && message->size() == 10) << c.name;
        float x = 0, y = 0;
        std::memcpy(&x, message->data() + 1, 4);
        std::memcpy(&y, message->data() + 5, 4);
        EXPECT_FLOAT_EQ(x, c.fractions->first) << c.name;
        EXPECT_FLOAT_EQ(y, c.fractions->second) << c.name;
        EXPECT_EQ((*message)[9], 1) << "visible";
    }
}

// The geometry is unknown at first, is requested by a step after a movement, and becomes known
// through establishKVMGeometry. geometryChanged makes it unknown again. Movements made while it is
// unknown are used up and not sent later.
TEST(KvmControlTest, TheFirstMovementAfterAGeometryChangeMeasuresAndSendsNothing) {
    Rig rig;
    rig.kvm.pointerMoved(580, 400);
    rig.kvm.pointerStep();
    rig.kvm.pointerMoved(581, 400);
    rig.kvm.pointerStep();
    EXPECT_TRUE(rig.texts.empty());
    EXPECT_EQ(rig.measurements, 1) << "one measurement asked for until it is done";
    rig.kvm.establishKVMGeometry({100, 130, 0, 0, 960, 540});
    rig.kvm.pointerStep();
    EXPECT_TRUE(rig.texts.empty()) << "the pointer has not moved since the last tick";
    rig.kvm.pointerMoved(580, 400);
    rig.kvm.pointerStep();
    EXPECT_EQ(rig.texts.size(), 1u);

    // From here the cycle repeats: the next moved step raises the request count to 2 and leaves
    // the texts at 1, and sending resumes after the new geometry.
    rig.kvm.geometryChanged();
    rig.kvm.pointerMoved(590, 400);
    rig.kvm.pointerStep();
    EXPECT_EQ(rig.texts.size(), 1u) << "the movement after a resize triggers the measurement";
    EXPECT_EQ(rig.measurements, 2);
    rig.kvm.establishKVMGeometry({100, 130, 0, 0, 960, 540});
    rig.kvm.pointerMoved(600, 400);
    rig.kvm.pointerStep();
    EXPECT_EQ(rig.texts.size(), 2u);
}

}  // namespace
