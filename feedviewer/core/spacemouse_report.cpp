/*
 * Decodes raw reports into axis values and button states, setting a changed flag beside each value
 * that differs from before. The flags accumulate until clearChanges() is called, while the values
 * stay as the baseline for the next comparison.
 */
#include "core/spacemouse_report.h"

#include <algorithm>

namespace feedviewer {
namespace {

int value16(const std::uint8_t* report, std::size_t at) {
    // The low byte comes first, and the cast to a signed 16-bit type restores the sign: bytes FE
    // FF give -2. The caller must have checked that both bytes are there.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(report[at] | (report[at + 1] << 8)));
}

// Stores the clamped value; negated before clamping where the device's axis points the other way.
void store(int& field, bool& changed, int raw) {
    const int value = std::clamp(raw, -kSpaceMouseRange, kSpaceMouseRange);
    // The comparison uses the clamped value, so going from 600 to 700 is no change: both are
    // stored as 512.
    if (value != field) changed = true;
    field = value;
}

void press(bool& button, bool& changed) {
    if (!button) changed = true;
    button = true;
}

void release(bool& button, bool& changed) {
    if (button) changed = true;
    button = false;
}

}  // namespace

void SpaceMouseState::clearChanges() {
    translationXChanged = translationYChanged = translationZChanged = false;
    rotationAChanged = tiltChanged = panChanged = false;
    button1Changed = button2Changed = false;
}

bool applySpaceMouseReport(SpaceMouseState& s, const std::uint8_t* report, std::size_t length) {
    if (length == 0) return false;
    const int id = report[0];
    // Length 7 is the id plus three 16-bit values; length 13 carries the rotations in the same
    // report, from byte 7 on. The exact lengths also keep the fixed offsets inside the buffer.
    if (id == 1 && (length == 7 || length == 13)) {
        store(s.translationX, s.translationXChanged, value16(report, 1));
        store(s.translationY, s.translationYChanged, -value16(report, 3));
        store(s.translationZ, s.translationZChanged, value16(report, 5));
        if (length == 13) {
            store(s.rotationA, s.rotationAChanged, -value16(report, 9));
            store(s.tilt, s.tiltChanged, value16(report, 7));
            store(s.pan, s.panChanged, value16(report, 11));
        }
    } else if (id == 2 && length == 7) {
        // Devices that send the short id 1 report deliver their rotations here, as a separate
        // report.
        store(s.rotationA, s.rotationAChanged, value16(report, 3));
        store(s.tilt, s.tiltChanged, -value16(report, 1));
        store(s.pan, s.panChanged, value16(report, 5));
    } else if (id == 3 && (length == 7 || length == 3)) {
        const std::uint8_t bits = report[1];
        if (bits == 0) {
            release(s.button1, s.button1Changed);
            release(s.button2, s.button2Changed);
        } else {
            if ((bits & 1) != 0) press(s.button1, s.button1Changed);
            if ((bits & 2) != 0) press(s.button2, s.button2Changed);
        }
    }
    // This also covers flags left from earlier reports, so a caller that wants only this report's
    // changes must clear them between calls.
    return s.anyChanged();
}

}  // namespace feedviewer
