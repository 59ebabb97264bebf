// Camera-control commands: what the controls ask of the camera, and where the asked-for calls go.
#pragma once

namespace feedviewer {

enum class PtzCommandKind {
    zoom = 1,          // absolute zoom a
    focus = 2,         // absolute focus a, 0 to 1
    panTiltStep = 3,   // moves the kept absolute position by (a, b) and sends it
    recallPreset = 4,  // preset n (0-based), speed 1.0
    storePreset = 5,   // preset n (0-based)
    autoFocus = 6,
    zoomSpeed = 7,     // a
    focusSpeed = 8,    // a
    panTiltSpeed = 9,  // pan speed a, tilt speed b
};

// One call of the SDK's camera-control operations with its final values: flips applied, the
// absolute position already accumulated.
struct PtzCall {
    PtzCommandKind kind = PtzCommandKind::zoom;
    int preset = 0;
    float a = 0;
    float b = 0;

    bool operator==(const PtzCall&) const = default;
};

// Where camera-control calls go. Called from the main thread and from the receive thread alike.
class PtzCommandSink {
public:
    virtual ~PtzCommandSink() = default;
    // Whether a receiver exists; without one commands are dropped.
    virtual bool connected() = 0;
    // Makes the call on the current receiver; false when there is none (the call is dropped).
    virtual bool send(const PtzCall& call) = 0;
};

}  // namespace feedviewer
