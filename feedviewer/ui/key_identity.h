// Keys by identity, from Qt's key events: what a key means to KVM control (an X11 keysym by
// name or by the character it types) and to the camera-control window's shortcuts.
#pragma once

#include <string>

#include "common/kvm_input.h"
#include "core/ptz_controller.h"

class QKeyEvent;

namespace feedviewer {

common::KvmKey kvmKeyFor(const QKeyEvent& event);

// What the key types without Control, Alt or Super (Shift kept), UTF-8: X11's own keysym for
// the key where the platform gives one, else the key's Latin character, else the event's text.
std::string unmodifiedText(const QKeyEvent& event);

// The KVM modifier bit a modifier key stands for; 0 for every other key.
unsigned kvmModifierFor(int qtKey);

// The camera-control shortcut of a key; `preset` is set for keypad 1 to 9.
PtzKey ptzKeyFor(const QKeyEvent& event, int& preset);

}  // namespace feedviewer
