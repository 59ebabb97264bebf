#include "common/kvm_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

using common::KvmKey;
using common::KvmMessage;

float floatAt(const KvmMessage& message, std::size_t offset) {
    float value;
    std::memcpy(&value, message.data() + offset, sizeof value);  // the suite runs on little-endian hosts
    return value;
}

std::int32_t int32At(const KvmMessage& message, std::size_t offset) {
    std::int32_t value;
    std::memcpy(&value, message.data() + offset, sizeof value);
    return value;
}

struct KeyEvent {
    std::int32_t keysym;
    bool down;
};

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
    EXPECT_EQ(common::kvmMetadataText(*down), "<rvx_kvm u=\"DGEAAAABAAAA\"/>");
}

TEST(KvmInput, NamedKeysSendTheirFixedCodes) {
    struct Case {
        KvmKey key;
        std::int32_t keysym;
    };
    const Case cases[] = {
        {KvmKey::Return, 0xFF0D},   {KvmKey::KeypadEnter, 0xFF0D}, {KvmKey::Backspace, 0xFF08},
        {KvmKey::KeypadClear, 0xFF0B}, {KvmKey::F1, 0xFFBE},       {KvmKey::F2, 0xFFBF},
        {KvmKey::F3, 0xFFC0},       {KvmKey::F4, 0xFFC1},          {KvmKey::F5, 0xFFC2},
        {KvmKey::F6, 0xFFC3},       {KvmKey::F7, 0xFFC4},          {KvmKey::F8, 0xFFC5},
        {KvmKey::F9, 0xFFC6},       {KvmKey::F10, 0xFFC7},         {KvmKey::F13, 0xFFCA},
        {KvmKey::F14, 0xFFCB},      {KvmKey::F15, 0xFFCC},         {KvmKey::Help, 0xFF63},
        {KvmKey::Home, 0xFF50},     {KvmKey::End, 0xFF57},         {KvmKey::PageUp, 0xFF55},
        {KvmKey::PageDown, 0xFF56}, {KvmKey::ForwardDelete, 0xFFFF}, {KvmKey::Left, 0xFF51},
        {KvmKey::Right, 0xFF53},    {KvmKey::Down, 0xFF54},        {KvmKey::Up, 0xFF52},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keysym);
        // The characters of a named key do not matter, even when they would send nothing.
        EXPECT_EQ(common::kvmKeysym(c.key, "", ""), c.keysym);
        const auto event = asKeyEvent(common::kvmKeyEventMessage(c.key, "\x01\x02", "\x01", true));
        ASSERT_TRUE(event);
        EXPECT_EQ(event->keysym, c.keysym);
        EXPECT_TRUE(event->down);
    }
}

TEST(KvmInput, OtherKeysGoByTheirUnmodifiedCharacter) {
    struct Case {
        const char* what;
        std::string characters;
        std::string unmodified;
        std::optional<std::int32_t> keysym;
    };
    const Case cases[] = {
        {"tab", "\t", "\t", 0xFF09},
        {"escape", "\x1b", "\x1b", 0xFF1B},
        {"space", " ", " ", 32},
        {"tilde", "~", "~", 126},
        {"byte 127", "\x7f", "\x7f", 127},
        {"shifted letter keeps the unmodified one", "A", "a", 0x61},
        {"control characters send nothing", "\x01", "\x01", std::nullopt},
        {"byte 31 sends nothing", "\x1f", "\x1f", std::nullopt},
        {"byte 0xBD", "x", "\xBD", 162},
        {"byte 0xBE", "x", "\xBE", 165},
        {"byte 0xC2 whatever follows", "x", "\xC2\xA7", 163},
        {"Latin-1 letter", "x", "\xC3\xA9", 0xE9},
        {"beyond Latin-1: Unicode keysym", "x", "\xE2\x82\xAC", 0x010020AC},
        {"four-byte character", "x", "\xF0\x9F\x8E\xA5", 0x0101F3A5},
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
        EXPECT_EQ(common::kvmKeysym(KvmKey::Other, c.characters, c.unmodified), c.keysym);
        const auto event = asKeyEvent(common::kvmKeyEventMessage(KvmKey::Other, c.characters, c.unmodified, false));
        EXPECT_EQ(event.has_value(), c.keysym.has_value());
        if (event && c.keysym) {
            EXPECT_EQ(event->keysym, *c.keysym);
        }
    }
}

TEST(KvmInput, ModifierChangesSendTheFirstChangedModifier) {
    using namespace common;
    struct Case {
        const char* what;
        unsigned previous;
        unsigned next;
        std::optional<std::int32_t> keysym;
        bool down;
    };
    const Case cases[] = {
        {"command pressed", 0, kKvmModifierCommand, 0xFFEB, true},
        {"command released", kKvmModifierCommand, 0, 0xFFEB, false},
        {"option pressed", kKvmModifierShift, kKvmModifierShift | kKvmModifierOption, 0xFFE9, true},
        {"control released", kKvmModifierControl | kKvmModifierShift, kKvmModifierShift, 0xFFE3, false},
        {"shift pressed", 0, kKvmModifierShift, 0xFFE1, true},
        {"option wins over shift", 0, kKvmModifierOption | kKvmModifierShift, 0xFFE9, true},
        {"command wins over caps lock", kKvmModifierCapsLock, kKvmModifierCommand, 0xFFEB, true},
        {"caps lock on", kKvmModifierShift, kKvmModifierShift | kKvmModifierCapsLock, 0xFFE5, true},
        {"caps lock off", kKvmModifierCapsLock, 0, 0xFFE5, false},
        {"no change", kKvmModifierControl, kKvmModifierControl, std::nullopt, false},
        {"unknown bits are no modifier", 0, 1u << 20, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto event = asKeyEvent(common::kvmModifierMessage(c.previous, c.next));
        ASSERT_EQ(event.has_value(), c.keysym.has_value());
        if (!event) continue;
        EXPECT_EQ(event->keysym, *c.keysym);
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
    const auto centre = common::kvmPointerMessage(420, 473, kGeometry);
    ASSERT_TRUE(centre);
    EXPECT_EQ(*centre, (KvmMessage{3, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 1}));

    struct Case {
        double x;
        double y;
        float fractionX;
        float fractionY;
    };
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
