// The records that capture hands to the engine: screens, the application list, what one capture
// pass is asked for, and the picture it leaves behind.
//
// Coordinates: the desktop in points (device-independent pixels) with the origin at the top-left
// of the primary screen and y growing downwards, as Qt reports window geometry. A screen of scale s
// keeps its pixel top-left as its point top-left and is s times smaller in points than in pixels,
// so a point inside it maps to pixels as  pixel = screen.pixels.topLeft + (point - screen.frame.topLeft) * s.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "capture/frame_memory.h"

namespace screenfeed {

// The capture buffer holds the largest picture: 7680 x 4320 pixels of 4 bytes.
inline constexpr std::size_t kCaptureBufferSize = 132'710'400;
// Names are UTF-8 of at most this many bytes, cut without splitting a character.
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr int kMaxApplications = 50;
inline constexpr int kMaxWindowsPerApplication = 50;
// An application window shorter than this (points) is not offered.
inline constexpr double kMinWindowHeight = 30.0;

struct PointRect {
    double x = 0, y = 0, width = 0, height = 0;
};

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// One screen of the desktop. Index 0 of a screen list is the primary screen; the order of the
// others is stable between calls.
struct ScreenInfo {
    std::string name;               // the X server's monitor name, e.g. "HDMI-1"
    PointRect frame;                // points
    PixelRect pixels;               // pixels of the root window
    double backingScaleFactor = 1;  // Qt's device pixel ratio of the screen
};

struct WindowEntry {
    std::string name;  // "UNKNOWN" when the window has none
    PointRect bounds;  // the client area without the window manager's frame, points
    std::int32_t layer = 0;           // 0 normal, 3 kept above; negative ones are never listed
    std::uint32_t windowNumber = 0;   // the X window id of the client window
};

// An application with on-screen windows, front to back. Every listed entry has at least one window
// and at most kMaxWindowsPerApplication.
struct ApplicationEntry {
    std::string name;  // WM_CLASS's class, e.g. "XTerm"
    std::int32_t pid = 0;
    std::vector<WindowEntry> windows;
};

enum ScreenOrAppMode : int {
    kCaptureScreen = 0,
    kCaptureApplication = 1,  // any other value captures nothing
};

enum ScalingMode : int {
    kScalingNative = 0,
    kScaling1920x1080 = 1,  // a 1920 x 1080 point area from the top-left of the screen, crop area or window
    kScaling1280x720 = 2,
};

// The settings one capture pass reads, copied from the engine's settings record on the UI thread.
struct CaptureRequest {
    int screenOrAppMode = kCaptureScreen;
    int whichScreen = 0;     // index into the screen list; out of range means the primary screen
    bool cropWindow = false;
    // The area inside the crop frame (points): the frame's current geometry, or the one that
    // follows the pointer while the user drags it.
    PointRect cropArea;
    int scalingMode = kScalingNative;
    bool showMouse = false;  // draw the pointer into screen captures
    bool bigMouse = false;   // at four times its size, tip still on the pointer
    int applicationIndex = 0;             // into the list passed beside the request; out of range means 0
    bool fullScreenSpaceActive = false;   // the program's window is not on the active desktop
};

// The last captured picture: rows of 32-bit pixels, bytes B, G, R, A; alpha is 255 where the
// desktop was captured and 0 where a fixed-size area reaches past an application's window.
// `width` is the picture's row length in bytes / 4 and `height` its data length / row length;
// both keep their last values when a pass captures nothing. The engine owns one; the lock is the
// capture lock: capture holds it only while copying a new picture in, the hand-off to the sender
// holds it while reading the pixels and the size.
struct CaptureBuffer {
    std::mutex lock;
    // kCaptureBufferSize bytes on the first pass (see frame_memory.h).
    FrameMemory pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;

    void allocate() {
        if (!pixels) pixels = allocateFrameMemory(kCaptureBufferSize);
    }
};

}  // namespace screenfeed
