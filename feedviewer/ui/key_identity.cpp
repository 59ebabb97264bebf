/*
 * Translates Qt key events into the terms of two users: KVM control, which gets a named key, a
 * text and a modifier bit, and the camera-control shortcuts. The functions keep no state and can
 * be called in any order. For KVM, keys with a name of their own come from a table, and what a
 * character key types comes from unmodifiedText.
 */
#include "ui/key_identity.h"

#include <QKeyEvent>

#include <array>
#include <utility>

namespace feedviewer {
namespace {

using common::KvmKey;

// Return and the keypad's Enter are separate keys here. A key that is not listed, such as a
// letter, comes out of kvmKeyFor as Other.
constexpr std::array<std::pair<int, KvmKey>, 28> kNamedKeys{{
    {Qt::Key_Return, KvmKey::Return},     {Qt::Key_Enter, KvmKey::KeypadEnter}, {Qt::Key_Backspace, KvmKey::Backspace},
    {Qt::Key_Clear, KvmKey::KeypadClear}, {Qt::Key_F1, KvmKey::F1},           {Qt::Key_F2, KvmKey::F2},
    {Qt::Key_F3, KvmKey::F3},             {Qt::Key_F4, KvmKey::F4},           {Qt::Key_F5, KvmKey::F5},
    {Qt::Key_F6, KvmKey::F6},             {Qt::Key_F7, KvmKey::F7},           {Qt::Key_F8, KvmKey::F8},
    {Qt::Key_F9, KvmKey::F9},             {Qt::Key_F10, KvmKey::F10},         {Qt::Key_F13, KvmKey::F13},
    {Qt::Key_F14, KvmKey::F14},           {Qt::Key_F15, KvmKey::F15},         {Qt::Key_Help, KvmKey::Help},
    {Qt::Key_Home, KvmKey::Home},         {Qt::Key_End, KvmKey::End},         {Qt::Key_PageUp, KvmKey::PageUp},
    {Qt::Key_PageDown, KvmKey::PageDown}, {Qt::Key_Delete, KvmKey::ForwardDelete}, {Qt::Key_Left, KvmKey::Left},
    {Qt::Key_Right, KvmKey::Right},       {Qt::Key_Down, KvmKey::Down},       {Qt::Key_Up, KvmKey::Up},
    {Qt::Key_Insert, KvmKey::Help},  // the Help key's place on PC keyboards
}};

std::string utf8Of(char32_t c) { return QString::fromUcs4(&c, 1).toStdString(); }

}  // namespace

KvmKey kvmKeyFor(const QKeyEvent& event) {
    for (const auto& [qtKey, key] : kNamedKeys) {
        if (event.key() == qtKey) return key;
    }
    return KvmKey::Other;
}

std::string unmodifiedText(const QKeyEvent& event) {
    // On X11 the native key is the keysym of the key with Shift applied; Latin-1 keysyms are
    // their own character.
    const quint32 keysym = event.nativeVirtualKey();
    // With Control held, C has the text 0x03, but its keysym is still 0x63, which gives "c". The
    // gap from 0x7f to 0x9f holds control characters and is left out.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return utf8Of(keysym);
    const int key = event.key();
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        char c = static_cast<char>(key);
        // Qt gives letters their capital code whether or not Shift is held: Key_A is 0x41, so
        // without Shift it becomes 0x61, "a".
        if (c >= 'A' && c <= 'Z' && !(event.modifiers() & Qt::ShiftModifier)) c = static_cast<char>(c - 'A' + 'a');
        return std::string(1, c);
    }
    return event.text().toStdString();
}

// Takes the code of the modifier key itself, not the event's modifier flags.
unsigned kvmModifierFor(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R: return common::kKvmModifierCommand;
        case Qt::Key_Alt:
        case Qt::Key_AltGr: return common::kKvmModifierOption;
        case Qt::Key_Control: return common::kKvmModifierControl;
        case Qt::Key_Shift: return common::kKvmModifierShift;
        case Qt::Key_CapsLock: return common::kKvmModifierCapsLock;
        default: return 0;
    }
}

PtzKey ptzKeyFor(const QKeyEvent& event, int& preset) {
    // Reset first, so a preset from an earlier key cannot linger; 0 means no preset.
    preset = 0;
    const bool keypad = (event.modifiers() & Qt::KeypadModifier) != 0;
    const int key = event.key();
    if (keypad && key >= Qt::Key_1 && key <= Qt::Key_9) {
        // Qt's digit codes are consecutive, so keypad 7 gives 7. Keypad 0 and the digits of the
        // top row fall through to other.
        preset = key - Qt::Key_0;
        return PtzKey::preset;
    }
    switch (key) {
        case Qt::Key_F: return PtzKey::autoFocus;
        case Qt::Key_Plus: return keypad ? PtzKey::zoomIn : PtzKey::other;
        case Qt::Key_Minus: return keypad ? PtzKey::zoomOut : PtzKey::other;
        case Qt::Key_PageUp: return PtzKey::focusPlus;
        case Qt::Key_PageDown: return PtzKey::focusMinus;
        case Qt::Key_Left: return PtzKey::left;
        case Qt::Key_Right: return PtzKey::right;
        case Qt::Key_Down: return PtzKey::down;
        case Qt::Key_Up: return PtzKey::up;
        default: return PtzKey::other;
    }
}

}  // namespace feedviewer
