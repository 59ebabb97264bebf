// What picture Patternfeed sends: the still-pattern actions, the 16-bit test, imported PNGs, the
// animations and the automatic cycle through the stills. The actions run on the main thread; the
// two hooks run on the video thread (see attachPatternHooks).
#pragma once

#include <functional>
#include <string>

#include "core/sender_engine.h"

namespace patternfeed {

// What the actions need from the window.
struct PatternHost {
    std::function<void(std::function<void()>)> post_to_main;  // queue on the main thread, without waiting
    std::function<void()> uncheck_cycle;                       // clear cycleCheck
    std::function<void(int code)> select_image_size;           // setImageSizeMenu
    std::function<void()> select_progressive;                  // setProgressiveMenu
};

void setPatternHost(PatternHost host);

// Adds the animation hand-over and the cycle step to the engine's hooks.
void attachPatternHooks(EngineHooks& hooks);

// userPressedBars ... userPressedTestCardOrig: index 0 to 5.
void stillPatternAction(int index);
void userRequested16BitTest();
// Queues the current still's action again (after a restart), or the sending of the picture that
// has none (the 16-bit test, an imported picture), resuming a running animation.
void reloadPattern();

// userPressedAnimationSelector: item 0 only ends the audio sync; item k starts kind k.
void userPressedAnimationSelector(int item);
void userSelectedAnimation();   // kind 1
void userSelectedAnimation2();  // kind 2
void userChangedCycle(bool checked);

// Sends a 1920x1080 or 3840x2160 PNG as BGRA (userPressedCustom, userSelectedLoadUHDResolutionTest).
// False when it cannot be decoded or has another size; the engine then goes on as it was.
bool sendPngPicture(const std::string& path);

}  // namespace patternfeed
