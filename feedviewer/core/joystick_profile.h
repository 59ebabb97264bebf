// The joystick profile: which byte of a joystick's input report drives which camera function.
// The file format is described in resources/HIDJoystickProfiles/README.md.
#pragma once

#include <array>
#include <string>

namespace feedviewer {

enum class JoystickControlType { unknown = 0, pushButton = 1, analogAxis = 2 };

enum class JoystickFunction {
    none,  // an unknown keyword: the entry is ignored
    panSpeed,
    tiltSpeed,
    zoomSpeed,
    focusSpeed,
    zoomInSpeed,
    zoomOutSpeed,
    focusInSpeed,
    focusOutSpeed,
    autoFocus,
    recallPreset,
    storePreset,
};

struct JoystickProfileEntry {
    JoystickControlType type = JoystickControlType::unknown;
    int reportIndex = -1;  // position of the byte in the input report; -1 when missing
    int min = -1, max = -1;  // read and kept, not used by the mapping
    JoystickFunction function = JoystickFunction::none;
    int presetNumber = 0;  // for the preset functions
};

inline constexpr std::size_t kJoystickDeviceNameSize = 256;
inline constexpr std::size_t kJoystickMaxFunctions = 64;
inline constexpr std::size_t kJoystickFunctionTextSize = 4096;

struct JoystickProfile {
    std::string deviceName;
    int vendorMatch = -1;   // 0 or negative: any vendor
    int productMatch = -1;  // 0 or negative: any product
    int functionCount = 0;
    std::array<JoystickProfileEntry, kJoystickMaxFunctions> entries{};
};

// The function of a "PTZFunction" text, ignoring letter case; the preset keywords take the decimal
// number after their prefix.
JoystickFunction joystickFunctionNamed(const std::string& keyword, int& presetNumber);

// The profile of a profile document; an absent or unparsable text gives the empty profile (no
// entries, any joystick).
JoystickProfile parseJoystickProfile(const char* text);

// "profile.xml" in the folder of joystick profiles; the empty profile when it is missing or broken.
JoystickProfile loadJoystickProfile(const std::string& path);

}  // namespace feedviewer
