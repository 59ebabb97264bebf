// The joystick manager: watches HID joysticks (generic desktop page, usage joystick, and the
// profile's vendor and product when it names them), reads their reports through the joystick
// profile and calls its handler after every report that changed something. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/hid/hid_device.h"
#include "core/joystick_profile.h"
#include "core/joystick_report.h"

namespace feedviewer {

class hidjoystick final : public HidListener {
public:
    using Handler = std::function<void(const JoystickState&)>;

    hidjoystick(std::unique_ptr<HidManager> manager, std::string profilePath);

    // Loads the profile once and starts watching; false (logged) when the backend cannot start.
    bool startJoystickInput(Handler handler);

    const JoystickProfile& profile() const { return profile_; }
    HidMatch matching() const;

    void deviceMatched(const HidDeviceInfo& device, std::size_t deviceCount) override;
    void deviceRemoved(const HidDeviceInfo& device) override;
    void inputReport(int reportId, const std::uint8_t* bytes, std::size_t length) override;

private:
    std::unique_ptr<HidManager> manager_;
    std::string profilePath_;
    bool profileLoaded_ = false;
    JoystickProfile profile_;
    JoystickState state_;
    Handler handler_;
};

// The profile folder beside the program: resources/HIDJoystickProfiles/profile.xml.
std::string joystickProfilePath();

}  // namespace feedviewer
