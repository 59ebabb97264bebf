/*
 * Turns mouse, wheel, key and modifier events into KVM messages and hands their text to `send_`,
 * but only while gateOpen() holds. Buttons, wheel and keys send at once from their handlers;
 * pointer moves are only stored, and pointerStep sends the latest place, so moves between two
 * ticks merge into one message. The keys and modifier flags recorded as sent are what
 * releaseHeldInput undoes, so it has to run before either switch closes the gate.
 */
#include "core/kvm_control.h"

#include <cstdio>

namespace feedviewer {

KvmControl::KvmControl(SendText send) : send_(std::move(send)) {}

void KvmControl::userSelectedKVM(int value) {
    // Must come before the store below: once the value is 0 the gate is closed and no release
    // would be sent.
    if (value == 0) releaseHeldInput();
    kvmControlActive_ = value;
    std::printf("kvmControlActive = %d\n", value);
}

void KvmControl::hideKVMControl() {
    releaseHeldInput();
    kvmControlActive_ = 0;
}

void KvmControl::releaseHeldInput() {
    // With the gate already closed nothing is sent, yet the records are still cleared, so a second
    // call in a row does nothing more.
    if (gateOpen()) {
        for (const std::int32_t keysym : heldKeys_) sendMessage(common::kvmKeyMessage(keysym, false));
        // Caps Lock is a lock, not a held key: it stays as it is.
        const unsigned held = previousModifierFlags_ & ~common::kKvmModifierCapsLock;
        for (unsigned flags = previousModifierFlags_; (flags & held) != 0;) {
            const unsigned next = flags & (flags - 1);  // the lowest held bit let go
            if (const auto message = common::kvmModifierMessage(flags, next)) sendMessage(*message);
            flags = next;
        }
    }
    heldKeys_.clear();
    previousModifierFlags_ &= common::kKvmModifierCapsLock;
}

void KvmControl::appComingIn() {
    std::printf("appComingIn\n");
    appIsActive_ = 1;
}

void KvmControl::appGoingOut() {
    std::printf("appGoingOut\n");
    releaseHeldInput();
    appIsActive_ = 0;
}

void KvmControl::sendMessage(const common::KvmMessage& message) { send_(common::kvmMetadataText(message)); }

void KvmControl::mouseButton(common::KvmButton button, bool released) {
    if (!gateOpen() || button == common::KvmButton::Other) return;
    sendMessage(common::kvmButtonMessage(button, released));
}

void KvmControl::scrollWheel(double verticalDelta, double horizontalDelta) {
    if (!gateOpen()) return;
    sendMessage(common::kvmScrollMessage(verticalDelta, horizontalDelta));
}

void KvmControl::key(common::KvmKey key, std::string_view characters, std::string_view unmodifiedCharacters, bool down) {
    if (!gateOpen()) return;
    const auto keysym = common::kvmKeysym(key, characters, unmodifiedCharacters);
    if (!keysym) return;
    // A repeated press is sent again but stands in the set once, so a single release clears it.
    if (down)
        heldKeys_.insert(*keysym);
    else if (heldKeys_.erase(*keysym) == 0)
        return;  // pressed before KVM control began (its switch's own key, for one)
    sendMessage(common::kvmKeyMessage(*keysym, down));
}

void KvmControl::flagsChanged(unsigned modifierFlags) {
    if (!gateOpen()) return;
    if (const auto message = common::kvmModifierMessage(previousModifierFlags_, modifierFlags)) sendMessage(*message);
    previousModifierFlags_ = modifierFlags;
}

void KvmControl::pointerMoved(double x, double y) {
    pointerX_ = x;
    pointerY_ = y;
}

void KvmControl::pointerStep() {
    // A closed gate leaves the last position untouched, so a move made meanwhile still counts as
    // one at the first step after it opens.
    if (!gateOpen()) return;
    const double x = pointerX_, y = pointerY_;
    if (x == lastPointerX_ && y == lastPointerY_) return;
    pointerRoutine(x, y);
    lastPointerX_ = x;
    lastPointerY_ = y;
}

void KvmControl::pointerRoutine(double x, double y) {
    if (geometryDirty_ != 0) {
        // The exchange lets one request through; later ticks stay quiet until establishKVMGeometry
        // sets the flag back to 0.
        if (geometryRequested_.exchange(1) == 0 && requestGeometry_) requestGeometry_();
        return;
    }
    common::KvmPointerGeometry geometry;
    {
        // Copied under the lock so that the message is built and sent without holding it.
        std::lock_guard lock(geometryLock_);
        geometry = geometry_;
    }
    // The formula's screen has y growing upwards: ours is negated.
    if (const auto message = common::kvmPointerMessage(x, -y, geometry)) sendMessage(*message);
}

void KvmControl::establishKVMGeometry(const KvmViewGeometry& view) {
    common::KvmPointerGeometry geometry;
    geometry.windowX = static_cast<float>(view.viewLeft + view.pictureX);
    // The picture's bottom edge with y growing upwards: top 100, picture offset 20 and height 360
    // give -480.
    geometry.windowY = static_cast<float>(-(view.viewTop + view.pictureY + view.pictureHeight));
    geometry.contentWidth = static_cast<float>(view.pictureWidth);
    geometry.contentHeight = static_cast<float>(view.pictureHeight);
    geometry.viewWidth = static_cast<float>(view.pictureWidth);
    geometry.viewHeight = static_cast<float>(view.pictureHeight);
    {
        std::lock_guard lock(geometryLock_);
        geometry_ = geometry;
    }
    // Cleared only after the new geometry is stored, so a display tick that reads 0 here finds it
    // in place.
    geometryDirty_ = 0;
    geometryRequested_ = 0;
}

}  // namespace feedviewer
