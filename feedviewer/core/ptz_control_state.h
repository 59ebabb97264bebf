// The camera-control record shared by the window (main thread), the periodic step (receive
// thread) and the joystick and 3D-mouse handlers (main thread). Every field is one word, read and
// written atomically; a step that sees old and new values mixed sends at most one intermediate
// command, so no lock is taken.
#pragma once

#include <atomic>

namespace feedviewer {

// Tags of the on-screen items, also the values of `activeControl`.
enum PtzControlTag : int {
    kPtzNoControl = 0,
    kPtzUpArrow = 1000,
    kPtzRightArrow = 1001,
    kPtzDownArrow = 1002,
    kPtzLeftArrow = 1003,
    kPtzJoystick = 2000,
    kPtzZoomThumb = 5000,
};

struct PtzControlState {
    std::atomic<int> windowLoaded{0};
    std::atomic<int> ptzSupported{0};
    std::atomic<int> activeControl{kPtzNoControl};
    std::atomic<int> pressedItem{-1};
    std::atomic<double> pressTime_s{0};
    std::atomic<double> lastStepTime_s{0};
    std::atomic<double> panValue{0};  // -1 to 1, right positive
    std::atomic<double> tiltValue{0}; // -1 to 1, up positive
    std::atomic<double> zoomThumbValue{0};
    std::atomic<int> zoomStop{0};
    std::atomic<int> panTiltStop{0};
    std::atomic<double> lastSentPanSpeed{0.1};  // not 0, so that the first speed is always sent
    std::atomic<double> lastSentTiltSpeed{0.1};
    std::atomic<double> lastSpeedSendTime_s{0};
    std::atomic<double> deviceZoomValue{0};
    std::atomic<int> deviceZoomActive{0};
    std::atomic<int> deviceFocusDirection{0};
    std::atomic<double> deviceZoomTime_s{0};
    std::atomic<double> deviceFocusTime_s{0};
    std::atomic<float> absolutePan{0};
    std::atomic<float> absoluteTilt{0};
    std::atomic<int> focusPosition{500};       // 0 to 1000
    std::atomic<int> zoomSliderPosition{500};  // 0 to 1000, the centre is zoom speed 0
    std::atomic<int> storeArmed{0};
    std::atomic<int> backgroundOperation{1};
    // The window's top-left corner from the main window's top-right corner, in points, y up.
    std::atomic<double> dockingOffsetX{0};
    std::atomic<double> dockingOffsetY{0};
};

}  // namespace feedviewer
