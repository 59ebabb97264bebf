// A joystick profile file of any text, then input reports of any bytes read through it. The input
// is the profile text up to the first zero byte, then reports, each a length byte and its bytes.
// Checked: the profile never holds more than 64 entries, every entry has a known control type and
// function, and only preset functions carry a preset number; a report reads no byte past its end,
// moves only the controls that the profile maps, asks only for the profile's presets, and its
// result says whether anything is left to handle; a report of zeros requests nothing.
#include "core/joystick_profile.h"
#include "core/joystick_report.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace feedviewer;

namespace {

bool isPreset(JoystickFunction f) { return f == JoystickFunction::recallPreset || f == JoystickFunction::storePreset; }

void checkProfile(const JoystickProfile& profile) {
    if (profile.functionCount < 0 || static_cast<std::size_t>(profile.functionCount) > kJoystickMaxFunctions ||
        profile.deviceName.size() >= kJoystickDeviceNameSize) {
        std::abort();
    }
    for (std::size_t i = 0; i < kJoystickMaxFunctions; ++i) {
        const JoystickProfileEntry& e = profile.entries[i];
        if (i >= static_cast<std::size_t>(profile.functionCount)) {
            // Entries past the count are never filled in.
            if (e.type != JoystickControlType::unknown || e.function != JoystickFunction::none || e.reportIndex != -1)
                std::abort();
            continue;
        }
        const int type = static_cast<int>(e.type);
        const int function = static_cast<int>(e.function);
        if (type < 0 || type > 2 || function < 0 || function > static_cast<int>(JoystickFunction::storePreset)) std::abort();
        if (e.presetNumber != 0 && !isPreset(e.function)) std::abort();
    }
}

// Which of the four speed bytes the profile can move.
struct Mapped {
    bool pan = false, tilt = false, zoom = false, focus = false;
    std::set<int> recall, store;
};

Mapped mappedBy(const JoystickProfile& profile) {
    Mapped m;
    for (int i = 0; i < profile.functionCount; ++i) {
        const auto& e = profile.entries[static_cast<std::size_t>(i)];
        switch (e.function) {
            case JoystickFunction::panSpeed: m.pan = true; break;
            case JoystickFunction::tiltSpeed: m.tilt = true; break;
            case JoystickFunction::zoomSpeed:
            case JoystickFunction::zoomInSpeed:
            case JoystickFunction::zoomOutSpeed: m.zoom = true; break;
            case JoystickFunction::focusSpeed:
            case JoystickFunction::focusInSpeed:
            case JoystickFunction::focusOutSpeed: m.focus = true; break;
            case JoystickFunction::recallPreset: m.recall.insert(e.presetNumber); break;
            case JoystickFunction::storePreset: m.store.insert(e.presetNumber); break;
            default: break;
        }
    }
    return m;
}

void checkReport(const JoystickProfile& profile, const Mapped& mapped, JoystickState& state,
                 const std::vector<std::uint8_t>& bytes) {
    const JoystickState before = state;
    // A copy of exactly the report's length, so that a read past it is caught.
    std::vector<std::uint8_t> report(bytes);
    const bool handle = applyJoystickReport(profile, state, report.data(), report.size());
    if (handle != state.anythingToHandle()) std::abort();
    if ((!mapped.pan && state.pan != kJoystickCentre) || (!mapped.tilt && state.tilt != kJoystickCentre) ||
        (!mapped.zoom && state.zoom != kJoystickCentre) || (!mapped.focus && state.focus != kJoystickCentre)) {
        std::abort();
    }
    if ((state.pan != before.pan && !state.panChanged) || (state.tilt != before.tilt && !state.tiltChanged) ||
        (state.zoom != before.zoom && !state.zoomChanged) || (state.focus != before.focus && !state.focusChanged)) {
        std::abort();
    }
    if ((state.recallPreset != 0 && !mapped.recall.contains(state.recallPreset)) ||
        (state.storePreset != 0 && !mapped.store.contains(state.storePreset))) {
        std::abort();
    }
    const bool zeros = std::all_of(report.begin(), report.end(), [](std::uint8_t b) { return b == 0; });
    if (zeros && !before.autoFocusRequested && (state.autoFocusRequested || state.recallPreset != before.recallPreset ||
                                                state.storePreset != before.storePreset)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t text_bytes = zero ? static_cast<std::size_t>(zero - data) : size;
    const std::string text(reinterpret_cast<const char*>(data), text_bytes);
    const JoystickProfile profile = parseJoystickProfile(text.c_str());
    checkProfile(profile);
    const Mapped mapped = mappedBy(profile);

    JoystickState state;
    std::size_t at = text_bytes + 1;
    for (int n = 0; at < size; ++n) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        checkReport(profile, mapped, state, std::vector<std::uint8_t>(data + at + 1, data + at + 1 + length));
        at += 1 + length;
        // The handler takes the requests now and then, as it does after a report that changed something.
        if (n % 3 == 2) state.clearChanges();
    }
    return 0;
}
