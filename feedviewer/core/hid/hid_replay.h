// Recorded HID sessions, for tests and for diagnosing a device (`feedviewer --hid-replay FILE`).
//
// A replay file is text, one item a line; blank lines and lines starting with '#' are skipped:
//   device NAME vendor=0x046d product=0xc626 usage_page=1 usage=8 manufacturer="3Dconnexion" product="X"
//   SECONDS NAME HEXBYTES...   an input report of device NAME at SECONDS after the start
//   SECONDS NAME removed       the device goes away
// Numbers are decimal or 0x hexadecimal. Every device has numbered reports (the id is the first
// byte) unless its line says numbered=no. Report times never go back and are at most 1000000 s.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/hid/hid_device.h"

namespace feedviewer {

struct HidReplayEvent {
    double at_s = 0;
    std::size_t device = 0;  // index into devices
    bool removal = false;
    std::vector<std::uint8_t> bytes;
};

struct HidReplayDevice {
    std::string name;
    HidDeviceInfo info;
    bool numberedReports = true;
};

struct HidReplay {
    std::vector<HidReplayDevice> devices;
    std::vector<HidReplayEvent> events;
};

// The recording in `text`, or nothing with the reason in `error` ("line N: ...").
std::optional<HidReplay> parseHidReplay(const std::string& text, std::string& error);

}  // namespace feedviewer
