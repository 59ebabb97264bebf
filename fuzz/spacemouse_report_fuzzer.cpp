// 3D-mouse input reports of any length and content, one after the other. Checked: every axis stays
// within the device range, a value changes only with its changed flag, the result says whether
// the report changed anything, and a report of an id or length the device does not send changes nothing.
#include "core/spacemouse_report.h"

#include <cstdlib>
#include <vector>

using namespace feedviewer;

namespace {

bool sameValues(const SpaceMouseState& a, const SpaceMouseState& b) {
    return a.translationX == b.translationX && a.translationY == b.translationY && a.translationZ == b.translationZ &&
           a.rotationA == b.rotationA && a.tilt == b.tilt && a.pan == b.pan && a.button1 == b.button1 &&
           a.button2 == b.button2;
}

bool knownReport(const std::vector<std::uint8_t>& r) {
    if (r.empty()) return false;
    return (r[0] == 1 && (r.size() == 7 || r.size() == 13)) || (r[0] == 2 && r.size() == 7) ||
           (r[0] == 3 && (r.size() == 7 || r.size() == 3));
}

void checkFlag(int before, int after, bool changed) {
    if (after < -kSpaceMouseRange || after > kSpaceMouseRange) std::abort();
    if (before != after && !changed) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SpaceMouseState state;
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min<std::size_t>(data[at] % 16, size - at - 1);
        const std::vector<std::uint8_t> report(data + at + 1, data + at + 1 + length);
        at += 1 + length;
        const SpaceMouseState before = state;
        const bool changed = applySpaceMouseReport(state, report.data(), report.size());
        // Flags left from earlier reports (the handler clears them only now and then) may stand.
        if (changed ? !state.anyChanged() : state.anyChanged() && !before.anyChanged()) std::abort();
        if (!knownReport(report) && (!sameValues(before, state) || state.anyChanged() != before.anyChanged())) std::abort();
        checkFlag(before.translationX, state.translationX, state.translationXChanged);
        checkFlag(before.translationY, state.translationY, state.translationYChanged);
        checkFlag(before.translationZ, state.translationZ, state.translationZChanged);
        checkFlag(before.rotationA, state.rotationA, state.rotationAChanged);
        checkFlag(before.tilt, state.tilt, state.tiltChanged);
        checkFlag(before.pan, state.pan, state.panChanged);
        if ((before.button1 != state.button1 && !state.button1Changed) ||
            (before.button2 != state.button2 && !state.button2Changed)) {
            std::abort();
        }
        if (at % 5 == 0) state.clearChanges();
    }
    return 0;
}
