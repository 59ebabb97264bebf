/*
 * Translates pointer, scroll, modifier and key events into KVM messages, whose bytes are built by
 * the kvm...Message() functions of kvm_message. Keys pass through kvmKeysym(), which uses a fixed
 * table for named keys and the typed character for the others. No state is kept between calls, and
 * an event with nothing to send gives an empty optional.
 */
#include "common/kvm_input.h"

#include <array>
#include <utility>

namespace common {
namespace {

// X11 keysyms of the keys that have a fixed code. Searched by key, so the order of rows is free;
// Return and KeypadEnter share one code.
constexpr std::array<std::pair<KvmKey, std::int32_t>, 27> kNamedKeysyms{{
    {KvmKey::Return, 0xFF0D},       {KvmKey::KeypadEnter, 0xFF0D}, {KvmKey::Backspace, 0xFF08},
    {KvmKey::KeypadClear, 0xFF0B},  {KvmKey::F1, 0xFFBE},          {KvmKey::F2, 0xFFBF},
    {KvmKey::F3, 0xFFC0},           {KvmKey::F4, 0xFFC1},          {KvmKey::F5, 0xFFC2},
    {KvmKey::F6, 0xFFC3},           {KvmKey::F7, 0xFFC4},          {KvmKey::F8, 0xFFC5},
    {KvmKey::F9, 0xFFC6},           {KvmKey::F10, 0xFFC7},         {KvmKey::F13, 0xFFCA},
    {KvmKey::F14, 0xFFCB},          {KvmKey::F15, 0xFFCC},         {KvmKey::Help, 0xFF63},
    {KvmKey::Home, 0xFF50},         {KvmKey::End, 0xFF57},         {KvmKey::PageUp, 0xFF55},
    {KvmKey::PageDown, 0xFF56},     {KvmKey::ForwardDelete, 0xFFFF}, {KvmKey::Left, 0xFF51},
    {KvmKey::Right, 0xFF53},        {KvmKey::Down, 0xFF54},        {KvmKey::Up, 0xFF52},
}};
// Relies on Other being the last enumerator, with the named keys numbered from 0 before it. A new
// key without a row here stops the build, but a duplicated row replacing another would not be
// noticed.
static_assert(kNamedKeysyms.size() == static_cast<std::size_t>(KvmKey::Other), "every named key has a code");

// The order matters: kvmModifierMessage() reports the first changed entry.
constexpr std::array<std::pair<unsigned, std::int32_t>, 5> kModifierKeysyms{{
    {kKvmModifierCommand, 0xFFEB},  // Super_L
    {kKvmModifierOption, 0xFFE9},   // Alt_L
    {kKvmModifierControl, 0xFFE3},  // Control_L
    {kKvmModifierShift, 0xFFE1},    // Shift_L
    {kKvmModifierCapsLock, 0xFFE5}, // Caps_Lock
}};

// The code point of the UTF-8 sequence at the start of `text`, or nothing when it is not valid
// UTF-8 (truncated, overlong, a surrogate or beyond U+10FFFF).
std::optional<char32_t> leadingCodePoint(std::string_view text) {
    // The text must not be empty; characterKeysym() checks that first.
    const auto lead = static_cast<unsigned char>(text[0]);
    int length = 0;
    char32_t value = 0;
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only values
    // beyond U+10FFFF, so no branch takes them.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (text.size() < static_cast<std::size_t>(length)) return std::nullopt;
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // Indexed by sequence length, so entries 0 and 1 are fillers. E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return value;
}

// Keysym of a key that has no fixed code, from the first byte of what it types without modifiers.
// Bytes of 128 and above other than the three fixed ones send the keysym of the whole UTF-8
// character: Latin-1 characters are their own keysym, the rest use the X11 Unicode keysym range
// (0x01000000 + code point); a byte that starts no valid character sends nothing.
std::optional<std::int32_t> characterKeysym(std::string_view unmodified) {
    if (unmodified.empty()) return std::nullopt;
    const auto b = static_cast<unsigned char>(unmodified[0]);
    // These bytes must be handled before the range tests: 9 and 27 would be dropped as control
    // characters, and 0xC2 would be read as the start of a UTF-8 sequence.
    switch (b) {
        case 9: return 0xFF09;    // Tab
        case 27: return 0xFF1B;   // Escape
        case 0xBD: return 162;
        case 0xBE: return 165;
        case 0xC2: return 163;
        default: break;
    }
    if (b < 32) return std::nullopt;
    if (b < 128) return b;
    const auto codePoint = leadingCodePoint(unmodified);
    if (!codePoint) return std::nullopt;
    // C3 A9 is U+00E9 and sends 0xE9; E2 82 AC is U+20AC and sends 0x010020AC.
    if (*codePoint <= 0xFF) return static_cast<std::int32_t>(*codePoint);
    return static_cast<std::int32_t>(0x01000000 + *codePoint);
}

}  // namespace

std::optional<KvmMessage> kvmPointerMessage(double pointerX, double pointerY, const KvmPointerGeometry& geometry) {
    // Written as negated comparisons so that NaN is refused too; the divisions below need sizes
    // above zero.
    if (!(geometry.viewWidth > 0) || !(geometry.viewHeight > 0)) return std::nullopt;
    const double x = pointerX - geometry.windowX;
    // Flips the vertical axis, from counting upwards to counting down from the top of the content.
    // With contentHeight 600, windowY 100 and pointerY 650, y is 600 - 550 = 50; in a view 500
    // high that is sent as 0.1.
    const double y = geometry.contentHeight - (pointerY - geometry.windowY);
    if (!(x >= 0 && y > 0 && x < geometry.contentWidth && y < geometry.viewHeight)) return std::nullopt;
    return kvmCursorPositionMessage(static_cast<float>(x / geometry.viewWidth),
                                    static_cast<float>(y / geometry.viewHeight), true);
}

KvmMessage kvmScrollMessage(double verticalDelta, double horizontalDelta) {
    // Only the sign of the delta survives: 0.3 and 30 both send one notch.
    const auto notch = [](double delta) { return delta > 0 ? kKvmWheelNotch : delta < 0 ? -kKvmWheelNotch : 0.0f; };
    // Vertical movement wins when both deltas are set. With both at zero, a horizontal message
    // with amount 0 is still built.
    if (verticalDelta != 0) return kvmWheelMessage(KvmType::WheelVertical, notch(verticalDelta));
    return kvmWheelMessage(KvmType::WheelHorizontal, notch(horizontalDelta));
}

std::optional<KvmMessage> kvmModifierMessage(unsigned previousModifiers, unsigned newModifiers) {
    // Gives one message at most. Going from no modifiers to Command and Shift together reports
    // only Command, so changes have to arrive one at a time for each to be sent.
    for (const auto& [bit, keysym] : kModifierKeysyms) {
        if ((previousModifiers & bit) != (newModifiers & bit)) return kvmKeyMessage(keysym, (newModifiers & bit) != 0);
    }
    return std::nullopt;
}

std::optional<std::int32_t> kvmKeysym(KvmKey key, std::string_view characters, std::string_view unmodifiedCharacters) {
    if (key != KvmKey::Other) {
        for (const auto& [named, keysym] : kNamedKeysyms) {
            if (named == key) return keysym;
        }
    }
    // The typed text must be exactly one byte, but the keysym comes from the unmodified text:
    // Control with C types byte 3, while "c" gives keysym 99.
    if (characters.size() != 1) return std::nullopt;
    return characterKeysym(unmodifiedCharacters);
}

std::optional<KvmMessage> kvmKeyEventMessage(KvmKey key, std::string_view characters,
                                             std::string_view unmodifiedCharacters, bool down) {
    const auto keysym = kvmKeysym(key, characters, unmodifiedCharacters);
    if (!keysym) return std::nullopt;
    return kvmKeyMessage(*keysym, down);
}

}  // namespace common
