// The audio devices listed once at start-up: inputs for the capture pop-up, outputs for the
// output-device pop-up. Devices added or removed later appear after a restart.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace screenfeed {

inline constexpr int kMaxListedAudioDevices = 32;
inline constexpr std::size_t kAudioDeviceTextBytes = 256;

struct InputDeviceEntry {
    char name[kAudioDeviceTextBytes] = {};  // as libsoundio names it, cut to 255 bytes
    char id[kAudioDeviceTextBytes] = {};    // libsoundio's device id, cut the same way
    int raw = 0;                            // the device's raw flag (ALSA hardware without conversion)
};

struct AudioDeviceTable {
    std::array<InputDeviceEntry, kMaxListedAudioDevices> rows{};
    int count = 0;

    // Row whose id equals `id` ignoring case; -1 when none does.
    int indexOfId(std::string_view id) const;
};

// A loopback input device that carries the computer's own output: the "BlackHole" driver, or a
// PulseAudio monitor source ("Monitor of ...").
bool isLoopbackDeviceName(std::string_view name);

struct AudioDevices {
    AudioDeviceTable inputs;
    AudioDeviceTable outputs;
    bool listed = false;

    // Fills both tables from the backend and prints the inputs; a second call does nothing.
    // A backend that does not connect leaves the tables empty, with one line on standard error.
    void list();
    bool loopbackPresent() const;
};

}  // namespace screenfeed
