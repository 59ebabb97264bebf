// A 3D mouse's input reports decoded into its six axes and two buttons.
#pragma once

#include <cstddef>
#include <cstdint>

namespace feedviewer {

inline constexpr int kSpaceMouseRange = 512;  // values are clamped to -512..512

struct SpaceMouseState {
    int translationX = 0, translationY = 0, translationZ = 0;  // z drives the zoom
    int rotationA = 0, tilt = 0, pan = 0;
    bool translationXChanged = false, translationYChanged = false, translationZChanged = false;
    bool rotationAChanged = false, tiltChanged = false, panChanged = false;
    bool button1 = false, button2 = false;
    bool button1Changed = false, button2Changed = false;

    bool anyChanged() const {
        return translationXChanged || translationYChanged || translationZChanged || rotationAChanged || tiltChanged ||
               panChanged || button1Changed || button2Changed;
    }
    bool buttonChanged() const { return button1Changed || button2Changed; }
    void clearChanges();
};

// Applies one input report (byte 0 is the report id) to the state; true when anything changed.
// Reports of other ids or lengths change nothing.
bool applySpaceMouseReport(SpaceMouseState& state, const std::uint8_t* report, std::size_t length);

}  // namespace feedviewer
