// A camera-control controller with a hand-driven clock and a sink that records every call with the
// time it was made.
#pragma once

#include <cmath>
#include <vector>

#include "core/ptz_controller.h"

namespace ptztest {

using namespace feedviewer;

class ManualClock final : public PtzClock {
public:
    double now_s() override { return now; }
    void sleep_ms(int milliseconds) override {
        sleeps.push_back(milliseconds);
        now += milliseconds / 1000.0;
    }
    double now = 100.0;
    std::vector<int> sleeps;
};

struct TimedCall {
    double at_s;
    PtzCall call;
};

class RecordingSink final : public PtzCommandSink {
public:
    explicit RecordingSink(ManualClock& clock) : clock_(clock) {}
    bool connected() override { return receiver; }
    bool send(const PtzCall& call) override {
        if (!receiver) return false;
        calls.push_back({clock_.now, call});
        return true;
    }
    std::vector<PtzCall> kinds(PtzCommandKind kind) const {
        std::vector<PtzCall> out;
        for (const auto& c : calls)
            if (c.call.kind == kind) out.push_back(c.call);
        return out;
    }
    bool receiver = true;
    std::vector<TimedCall> calls;

private:
    ManualClock& clock_;
};

// What the controller showed in the window, last value of each kind.
class RecordingView final : public PtzView {
public:
    void showItem(int tag, double dx, double dy, bool pressed) override {
        lastTag = tag;
        lastDx = dx;
        lastDy = dy;
        lastPressed = pressed;
    }
    void moveFocusSlider(int position) override { focusSlider = position; }
    void showAutoFocus(bool on) override { autoFocusOn = on; }
    void showStoreArmed(bool armed) override { storeArmed = armed; }

    int lastTag = 0;
    double lastDx = 0, lastDy = 0;
    bool lastPressed = false;
    int focusSlider = -1;
    bool autoFocusOn = false;
    bool storeArmed = false;
};

// The window's items as the camera-control window lays them out: the knob's rest rectangle is
// 40 points wide, so its radius for devices is 20.
inline std::vector<PtzItem> windowItems() {
    return {
        {kPtzUpArrow, {60, 10, 30, 30}},     {kPtzRightArrow, {100, 50, 30, 30}}, {kPtzDownArrow, {60, 90, 30, 30}},
        {kPtzLeftArrow, {20, 50, 30, 30}},   {kPtzJoystick, {55, 45, 40, 40}},     {kPtzZoomThumb, {200, 60, 20, 20}},
    };
}

// A loaded controller for a source that accepts camera control, servo speed 12.
struct Rig {
    ManualClock clock;
    RecordingSink sink{clock};
    RecordingView view;
    PtzController ptz{sink, clock};
    Rig() {
        ptz.setView(&view);
        ptz.windowDidLoad(windowItems(), 12);
        ptz.setPtzSupported(true);
    }
    // Ticks every `step_s` for `duration_s`, as the receive loop does.
    void tickFor(double duration_s, double step_s = 0.01) {
        const double start = clock.now;
        const int ticks = static_cast<int>(std::lround(duration_s / step_s));
        for (int i = 0; i < ticks; ++i) {
            clock.now = start + i * step_s;
            ptz.tick();
        }
        clock.now = start + ticks * step_s;
    }
    // The times between consecutive calls of one kind.
    std::vector<double> gaps(PtzCommandKind kind) const {
        std::vector<double> out;
        double last = -1;
        for (const auto& c : sink.calls) {
            if (c.call.kind != kind) continue;
            if (last >= 0) out.push_back(c.at_s - last);
            last = c.at_s;
        }
        return out;
    }
};

}  // namespace ptztest
