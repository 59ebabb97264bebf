// KVM remote control: while the user has switched it on and the program is the active
// application, the video view's mouse, wheel and key input goes upstream to the source as KVM
// messages, and the pointer's place over the picture is sent at every display tick.
//
// Threads: the switches, the events and the geometry measurement run on the main thread; the
// pointer step runs on the display thread. Messages leave through `send` from both.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "common/kvm_input.h"

namespace feedviewer {

// Where the video view and its picture are, measured on the main thread. Screen coordinates,
// y growing downwards; the picture area is inside the view (letterboxed or filling it).
struct KvmViewGeometry {
    double viewLeft = 0, viewTop = 0;
    double pictureX = 0, pictureY = 0, pictureWidth = 0, pictureHeight = 0;
};

class KvmControl {
public:
    using SendText = std::function<bool(const std::string& text)>;
    // Asks the main thread to measure the geometry and hand it to establishKVMGeometry.
    using RequestGeometry = std::function<void()>;

    explicit KvmControl(SendText send);
    // Set by the window before the display ticks start.
    void setGeometryRequest(RequestGeometry request) { requestGeometry_ = std::move(request); }

    // The KVM control's new value: non-zero switches KVM control on.
    void userSelectedKVM(int value);
    // A change of source: KVM control ends.
    void hideKVMControl();
    // Whenever KVM control ends or the program goes to the background, the keys and modifiers the
    // source was told are down are let go first, so that none stays held there.
    bool controlActive() const { return kvmControlActive_ != 0; }

    void appComingIn();
    void appGoingOut();

    // Whether events are turned into messages now.
    bool gateOpen() const { return kvmControlActive_ != 0 && appIsActive_ != 0; }

    // Left and right buttons send; the middle button sends nothing.
    void mouseButton(common::KvmButton button, bool released);
    void scrollWheel(double verticalDelta, double horizontalDelta);
    // A key's release is sent only when its press was.
    void key(common::KvmKey key, std::string_view characters, std::string_view unmodifiedCharacters, bool down);
    // The modifier keys' new state (common::KvmModifier bits).
    void flagsChanged(unsigned modifierFlags);
    unsigned previousModifierFlags() const { return previousModifierFlags_; }

    // The pointer's latest screen position, as the window saw it move.
    void pointerMoved(double x, double y);
    // The display tick: a pointer that moved since the last tick sends its place over the picture.
    void pointerStep();

    // The window moved, was resized or went full screen, or the picture changed its place.
    void geometryChanged() { geometryDirty_ = 1; }
    void establishKVMGeometry(const KvmViewGeometry& geometry);

private:
    void sendMessage(const common::KvmMessage& message);
    void releaseHeldInput();
    void pointerRoutine(double x, double y);

    SendText send_;
    RequestGeometry requestGeometry_;
    std::atomic<int> kvmControlActive_{0};
    std::atomic<int> appIsActive_{1};
    std::atomic<int> geometryDirty_{1};
    std::atomic<int> geometryRequested_{0};
    std::atomic<double> pointerX_{0}, pointerY_{0};          // written by the main thread
    double lastPointerX_ = 0, lastPointerY_ = 0;             // the display thread's
    unsigned previousModifierFlags_ = 0;                     // main thread
    std::set<std::int32_t> heldKeys_;                        // main thread: keysyms sent down
    mutable std::mutex geometryLock_;
    common::KvmPointerGeometry geometry_;  // the picture as the pointer formula sees it
};

}  // namespace feedviewer
