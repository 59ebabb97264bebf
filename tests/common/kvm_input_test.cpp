/*
 * Checks how buttons, keys, modifiers, wheel movement and pointer positions turn into short byte
 * messages: a type byte, then little-endian numbers where the type has a payload. Tables of cases
 * call a builder, and small helpers read the fields back from the raw bytes. Expected key codes
 * are looked up by their X11 names. Builders that may have nothing to send return an optional, and
 * its being empty is tested as carefully as the bytes.
 */
#include "common/kvm_input.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

using common::KvmKey;
using common::KvmMessage;

// Copies the bytes out because a number after the one-byte type sits at offset 1, where reading
// through a cast float pointer would be misaligned. There is no bounds check, so callers compare
// the message size first.
float floatAt(const KvmMessage& message, std::size_t offset) {
    float value;
    std::memcpy(&value, message.data() + offset, sizeof value);  // the suite runs on little-endian hosts
    return value;
}

// Key messages hold two of these numbers, the code at offset 1 and the pressed state at offset 5.
std::int32_t int32At(const KvmMessage& message, std::size_t offset) {
    std::int32_t value;
    std::memcpy(&value, message.data() + offset, sizeof value);
    return value;
}

// The codes come from X11's own keysym names through libxkbcommon, not from a copy of our table.
std::int32_t x11Keysym(const char* name) {
    // Without flags the lookup is case-sensitive, so "a" and "A" stay different keys. It also
    // takes numeric names: "0x7f" is that very value, and "U20AC" is the code point plus
    // 0x01000000.
    const xkb_keysym_t keysym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    EXPECT_NE(keysym, XKB_KEY_NoSymbol) << name;
    return static_cast<std::int32_t>(keysym);
}

struct KeyEvent {
    std::int32_t keysym;
    bool down;
};

// Passes an absent message on as nullopt, so one call serves both the cases that send and those
// that do not. The checks are EXPECT because ASSERT cannot be used in a function that returns a
// value. Only a state of exactly 1 counts as down.
std::optional<KeyEvent> asKeyEvent(const std::optional<KvmMessage>& message) {
    if (!message) return std::nullopt;
    EXPECT_EQ(message->size(), 9u);
    EXPECT_EQ((*message)[0], 12);
    return KeyEvent{int32At(*message, 1), int32At(*message, 5) == 1};
}

TEST(KvmInput, ButtonsAreWrappedAsOneByteMessages) {
    struct Case {
        common::KvmButton button;
        bool released;
        const char* text;
    };
    // Each text is the base64 of a single byte. Presses are 4 for Left, 5 for Other and 6 for
    // Right, and a release adds 3: Left goes from BA== (4) to Bw== (7).
    const Case cases[] = {
        {common::KvmButton::Left, false, "<rvx_kvm u=\"BA==\"/>"},
        {common::KvmButton::Left, true, "<rvx_kvm u=\"Bw==\"/>"},
        {common::KvmButton::Right, false, "<rvx_kvm u=\"Bg==\"/>"},
        {common::KvmButton::Right, true, "<rvx_kvm u=\"CQ==\"/>"},
        {common::KvmButton::Other, false, "<rvx_kvm u=\"BQ==\"/>"},
        {common::KvmButton::Other, true, "<rvx_kvm u=\"CA==\"/>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::kvmMetadataText(common::kvmButtonMessage(c.button, c.released)), c.text);
    }
}

TEST(KvmInput, KeyAPressedAndReleased) {
    const auto down = common::kvmKeyEventMessage(KvmKey::Other, "a", "a", true);
    ASSERT_TRUE(down);
    EXPECT_EQ(*down, (KvmMessage{12, 0x61, 0, 0, 0, 1, 0, 0, 0}));
    const auto up = common::kvmKeyEventMessage(KvmKey::Other, "a", "a", false);
    ASSERT_TRUE(up);
    EXPECT_EQ(*up, (KvmMessage{12, 0x61, 0, 0, 0, 0, 0, 0, 0}));
    // Nine bytes are three full base64 groups, so this text has twelve characters and no padding.
    EXPECT_EQ(common::kvmMetadataText(*down), "<rvx_kvm u=\"DGEAAAABAAAA\"/>");
}

TEST(KvmInput, NamedKeysSendTheirFixedCodes) {
    struct Case {
        KvmKey key;
        const char* keysymName;  // X11's own name of the keysym the key must send
    };
    // Codes need not be unique: Return and KeypadEnter both send Return. Help goes out as Insert,
    // and Prior and Next are X11's names for Page Up and Page Down.
    const Case cases[] = {
        {KvmKey::Return, "Return"},   {KvmKey::KeypadEnter, "Return"}, {KvmKey::Backspace, "BackSpace"},
        {KvmKey::KeypadClear, "Clear"}, {KvmKey::F1, "F1"},       {KvmKey::F2, "F2"},
        {KvmKey::F3, "F3"},       {KvmKey::F4, "F4"},          {KvmKey::F5, "F5"},
        {KvmKey::F6, "F6"},       {KvmKey::F7, "F7"},          {KvmKey::F8, "F8"},
        {KvmKey::F9, "F9"},       {KvmKey::F10, "F10"},         {KvmKey::F13, "F13"},
        {KvmKey::F14, "F14"},      {KvmKey::F15, "F15"},         {KvmKey::Help, "Insert"},
        {KvmKey::Home, "Home"},     {KvmKey::End, "End"},         {KvmKey::PageUp, "Prior"},
        {KvmKey::PageDown, "Next"}, {KvmKey::ForwardDelete, "Delete"}, {KvmKey::Left, "Left"},
        {KvmKey::Right, "Right"},    {KvmKey::Down, "Down"},        {KvmKey::Up, "Up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keysymName);
        const std::int32_t keysym = x11Keysym(c.keysymName);
        // The characters of a named key do not matter, even when they would send nothing.
        EXPECT_EQ(common::kvmKeysym(c.key, "", ""), keysym);
        const auto event = asKeyEvent(common::kvmKeyEventMessage(c.key, "\x01\x02", "\x01", true));
        ASSERT_TRUE(event);
        EXPECT_EQ(event->keysym, keysym);
        EXPECT_TRUE(event->down);
    }
}

TEST(KvmInput, OtherKeysGoByTheirUnmodifiedCharacter) {
    struct Case {
        const char* what;
        std::string characters;
        std::string unmodified;
        std::optional<std::string> keysymName;
    };
    // characters decides whether anything is sent and must be exactly one byte; unmodified
    // supplies the code. The bytes 0xBD, 0xBE and 0xC2 have fixed meanings that come before UTF-8
    // decoding, which is why C2 A7 gives sterling and not the section sign. Other bytes above
    // ASCII are decoded: C3 A9 is U+00E9 and sends 0xE9, while E2 82 AC sends 0x010020AC.
    // Malformed UTF-8 sends nothing.
    const Case cases[] = {
        {"tab", "\t", "\t", "Tab"},
        {"escape", "\x1b", "\x1b", "Escape"},
        {"space", " ", " ", "space"},
        {"tilde", "~", "~", "asciitilde"},
        {"byte 127", "\x7f", "\x7f", "0x7f"},
        {"shifted letter keeps the unmodified one", "A", "a", "a"},
        {"control characters send nothing", "\x01", "\x01", std::nullopt},
        {"byte 31 sends nothing", "\x1f", "\x1f", std::nullopt},
        {"byte 0xBD", "x", "\xBD", "cent"},
        {"byte 0xBE", "x", "\xBE", "yen"},
        {"byte 0xC2 whatever follows", "x", "\xC2\xA7", "sterling"},
        {"Latin-1 letter", "x", "\xC3\xA9", "eacute"},
        {"beyond Latin-1: Unicode keysym", "x", "\xE2\x82\xAC", "U20AC"},
        {"four-byte character", "x", "\xF0\x9F\x8E\xA5", "U1F3A5"},
        {"truncated character", "x", "\xC3", std::nullopt},
        {"overlong form", "x", "\xE0\x80\xAF", std::nullopt},
        {"surrogate", "x", "\xED\xA0\x80", std::nullopt},
        {"not a lead byte", "x", "\xFF", std::nullopt},
        {"characters of two bytes send nothing", "\xC3\xA9", "e", std::nullopt},
        {"two characters send nothing", "ab", "a", std::nullopt},
        {"no characters send nothing", "", "a", std::nullopt},
        {"no unmodified characters send nothing", "a", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto keysym = c.keysymName ? std::optional(x11Keysym(c.keysymName->c_str())) : std::nullopt;
        EXPECT_EQ(common::kvmKeysym(KvmKey::Other, c.characters, c.unmodified), keysym);
        const auto event = asKeyEvent(common::kvmKeyEventMessage(KvmKey::Other, c.characters, c.unmodified, false));
        EXPECT_EQ(event.has_value(), keysym.has_value());
        // When only one side has a value, the check above has already reported it. The guard keeps
        // the dereferences valid and lets the remaining cases run.
        if (event && keysym) {
            EXPECT_EQ(event->keysym, *keysym);
        }
    }
}

TEST(KvmInput, ModifierChangesSendTheFirstChangedModifier) {
    using namespace common;
    struct Case {
        const char* what;
        unsigned previous;
        unsigned next;
        const char* keysymName;  // none: no message
        bool down;
    };
    // One call yields at most one message, even when several bits differ. Going from caps lock to
    // command changes two bits, yet only the Super_L press is sent and the caps lock release is
    // not. The down flag tells whether the chosen bit is set in next.
    const Case cases[] = {
        {"command pressed", 0, kKvmModifierCommand, "Super_L", true},
        {"command released", kKvmModifierCommand, 0, "Super_L", false},
        {"option pressed", kKvmModifierShift, kKvmModifierShift | kKvmModifierOption, "Alt_L", true},
        {"control released", kKvmModifierControl | kKvmModifierShift, kKvmModifierShift, "Control_L", false},
        {"shift pressed", 0, kKvmModifierShift, "Shift_L", true},
        {"option wins over shift", 0, kKvmModifierOption | kKvmModifierShift, "Alt_L", true},
        {"command wins over caps lock", kKvmModifierCapsLock, kKvmModifierCommand, "Super_L", true},
        {"caps lock on", kKvmModifierShift, kKvmModifierShift | kKvmModifierCapsLock, "Caps_Lock", true},
        {"caps lock off", kKvmModifierCapsLock, 0, "Caps_Lock", false},
        {"no change", kKvmModifierControl, kKvmModifierControl, nullptr, false},
        {"unknown bits are no modifier", 0, 1u << 20, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto event = asKeyEvent(common::kvmModifierMessage(c.previous, c.next));
        // ASSERT, not EXPECT: past this line an event implies a name, so x11Keysym below is not
        // handed a null pointer.
        ASSERT_EQ(event.has_value(), c.keysymName != nullptr);
        if (!event) continue;
        EXPECT_EQ(event->keysym, x11Keysym(c.keysymName));
        EXPECT_EQ(event->down, c.down);
    }
}

TEST(KvmInput, WheelSendsOneNotchVerticalFirst) {
    struct Case {
        double vertical;
        double horizontal;
        std::uint8_t type;
        float amount;
    };
    // Only the sign of a movement survives: 3 becomes 120 and -0.5 becomes -120. A vertical value
    // other than zero wins however small, so 0.01 with -3 sends a vertical 120 and the horizontal
    // part is dropped. With both at zero a horizontal message of amount 0 still goes out.
    const Case cases[] = {
        {3, 0, 10, 120},   {-0.5, 7, 10, -120}, {0.01, -3, 10, 120},
        {0, 2, 11, 120},   {0, -0.1, 11, -120}, {0, 0, 11, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertical << "," << c.horizontal);
        const auto message = common::kvmScrollMessage(c.vertical, c.horizontal);
        ASSERT_EQ(message.size(), 5u);
        EXPECT_EQ(message[0], c.type);
        EXPECT_EQ(floatAt(message, 1), c.amount);
    }
}

// A 640 x 360 picture above a 93-point control panel, window at (100, 200), y growing upwards.
const common::KvmPointerGeometry kGeometry{100, 200, 640, 453, 640, 360};

TEST(KvmInput, PointerInsideThePictureGivesFractions) {
    // The window's top edge is at 200 + 453 = 653. The point lies 420 - 100 = 320 of 640 across
    // and 653 - 473 = 180 of 360 down, so both fractions are 0.5, stored as 0, 0, 0, 0x3F.
    const auto centre = common::kvmPointerMessage(420, 473, kGeometry);
    ASSERT_TRUE(centre);
    EXPECT_EQ(*centre, (KvmMessage{3, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 1}));

    struct Case {
        double x;
        double y;
        float fractionX;
        float fractionY;
    };
    // Vertical fractions run downwards from the top edge although y grows upwards: y = 563 is 90
    // points below 653, and 90 / 360 is 0.25.
    const Case inside[] = {
        {100, 652, 0, 1.0f / 360},      // top-left corner, just below the top edge
        {739, 294, 639.0f / 640, 359.0f / 360},  // bottom-right of the picture
        {260, 563, 0.25f, 0.25f},
    };
    for (const auto& c : inside) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const auto message = common::kvmPointerMessage(c.x, c.y, kGeometry);
        ASSERT_TRUE(message);
        ASSERT_EQ(message->size(), 10u);
        // Fractions such as 1/360 have no exact binary form, so the comparison allows a few units
        // of rounding.
        EXPECT_FLOAT_EQ(floatAt(*message, 1), c.fractionX);
        EXPECT_FLOAT_EQ(floatAt(*message, 5), c.fractionY);
        EXPECT_EQ((*message)[9], 1);
    }
}

TEST(KvmInput, PointerOutsideThePictureSendsNothing) {
    struct Case {
        const char* what;
        double x;
        double y;
        common::KvmPointerGeometry geometry;
    };
    // The edges are not treated alike. The left edge x = 100 is inside, as the test above shows,
    // but the top edge y = 653 is outside. At the far sides, x = 740 is 640 points across and y =
    // 293 is 360 points down, both one step past the last accepted position. A view of zero width
    // gives no fraction, so it sends nothing even for a point within the window.
    const Case cases[] = {
        {"left of the window", 99, 473, kGeometry},
        {"at the right edge", 740, 473, kGeometry},
        {"on the top edge", 420, 653, kGeometry},
        {"above the window", 420, 700, kGeometry},
        {"over the control panel", 420, 293, kGeometry},
        {"below the window", 420, 150, kGeometry},
        {"geometry not measured yet", 420, 473, common::KvmPointerGeometry{}},
        {"empty view", 420, 473, {100, 200, 640, 453, 0, 360}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(common::kvmPointerMessage(c.x, c.y, c.geometry).has_value());
    }
}

}  // namespace
