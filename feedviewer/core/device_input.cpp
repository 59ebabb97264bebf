// The joystick and 3D-mouse managers of the monitor, fed by hidraw or by a recorded session.
#include <cstdio>

#include "core/Monitor.h"
#include "core/ptz_device_input.h"

namespace feedviewer {

void Monitor::startDeviceInput(MainThreadPoster post, const std::string& replayPath) {
    const auto backend = [&post, &replayPath] {
        return replayPath.empty() ? createHidrawManager(post) : createHidReplayManager(replayPath, post);
    };
    joystick = std::make_unique<hidjoystick>(backend(), joystickProfilePath());
    joystick->startJoystickInput([this](const JoystickState& state) { handleJoystickInput(ptz, state); });
    spaceMouse = std::make_unique<spacemouse>(backend());
    spaceMouse->startSpaceMouseInput([this](SpaceMouseState& state) { handleSpaceMouseInput(ptz, state); });
    if (!replayPath.empty()) std::printf("HID input replayed from %s\n", replayPath.c_str());
}

}  // namespace feedviewer
