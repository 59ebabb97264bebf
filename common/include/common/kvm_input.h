// Turns the video view's mouse, wheel and keyboard input into KVM messages. Everything here is in
// neutral terms (named keys, modifier bits, plain geometry) so the window toolkit maps its own events
// onto it; the codes that come out are X11 keysyms.
#pragma once

#include "common/kvm_message.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

// Window and view geometry for the pointer, in screen coordinates whose y grows upwards: the window
// origin is its bottom-left corner and the video view sits at the top of the content. A toolkit
// whose y grows downwards passes negated y values (pointer y and the window's bottom edge).
struct KvmPointerGeometry {
    float windowX = 0;
    float windowY = 0;
    float contentWidth = 0;
    float contentHeight = 0;
    float viewWidth = 0;
    float viewHeight = 0;
};

// The cursor-position message for a pointer at (pointerX, pointerY), or nothing when the pointer is
// outside the picture (left of or beyond the content width, above the top or below the view, as
// over the control panel). Also nothing for an empty view, which would give no fraction.
std::optional<KvmMessage> kvmPointerMessage(double pointerX, double pointerY, const KvmPointerGeometry& geometry);

// One wheel message per event: the vertical delta wins; a horizontal message carries 0 when both are 0.
KvmMessage kvmScrollMessage(double verticalDelta, double horizontalDelta);

// Modifier state bits.
enum KvmModifier : unsigned {
    kKvmModifierCommand = 1u << 0,  // Super / Meta key
    kKvmModifierOption = 1u << 1,   // Alt
    kKvmModifierControl = 1u << 2,
    kKvmModifierShift = 1u << 3,
    kKvmModifierCapsLock = 1u << 4,
};

// The key message for the first modifier that differs between the two states, checked in the order
// command, option, control, shift, caps lock, with key down = its new state; nothing when none differs.
std::optional<KvmMessage> kvmModifierMessage(unsigned previousModifiers, unsigned newModifiers);

// Keys with a fixed code; everything else is Other and goes by its characters.
enum class KvmKey {
    Return,
    KeypadEnter,
    Backspace,  // labelled Delete on some keyboards
    KeypadClear,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10,
    F13, F14, F15,
    Help,
    Home,
    End,
    PageUp,
    PageDown,
    ForwardDelete,
    Left,
    Right,
    Down,
    Up,
    Other,
};

// The keysym a key sends, or nothing when it sends no message. `characters` is the text the key
// typed; `unmodifiedCharacters` the text it types without modifiers (UTF-8). Other keys are sent only
// when `characters` is exactly one byte.
std::optional<std::int32_t> kvmKeysym(KvmKey key, std::string_view characters, std::string_view unmodifiedCharacters);

std::optional<KvmMessage> kvmKeyEventMessage(KvmKey key, std::string_view characters,
                                             std::string_view unmodifiedCharacters, bool down);

}  // namespace common
