// Input devices on the HID bus, behind a small interface with two backends: hidraw through
// hidapi (hidraw_manager.cpp) and the replay of recorded reports (hid_replay.cpp).
//
// Threads: a manager enumerates and reads on threads of its own and hands everything to the main
// thread through the poster it was made with; the listener is only ever called there. Destroying
// the manager stops and joins its threads; nothing reaches the listener afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace feedviewer {

struct HidDeviceInfo {
    std::string path;  // what the backend opens; names the device in logs
    int vendorId = 0;
    int productId = 0;
    int usagePage = 0;
    int usage = 0;
    std::string manufacturer;
    std::string product;
};

// What a manager watches for. Zero or empty fields match anything.
struct HidMatch {
    int usagePage = 0;
    int usage = 0;
    int vendorId = 0;
    int productId = 0;
    std::string manufacturer;
};

bool hidDeviceMatches(const HidMatch& match, const HidDeviceInfo& device);

// One line describing a device, for the logs.
std::string hidDeviceDescription(const HidDeviceInfo& device);

class HidListener {
public:
    virtual ~HidListener() = default;
    virtual void deviceMatched(const HidDeviceInfo& device, std::size_t deviceCount) = 0;
    virtual void deviceRemoved(const HidDeviceInfo& device) = 0;
    // An input report as the device sent it: for devices with numbered reports the id is byte 0;
    // `reportId` is 0 for devices without.
    virtual void inputReport(int reportId, const std::uint8_t* bytes, std::size_t length) = 0;
};

class HidManager {
public:
    virtual ~HidManager() = default;
    // Starts watching for matching devices; false when the backend cannot start.
    virtual bool open(const HidMatch& match, HidListener& listener) = 0;
};

// Opens a device manager for a listener, logging the outcome as the input managers do; false
// without a manager or when it cannot start.
bool openHidManagerLogged(HidManager* manager, const HidMatch& match, HidListener& listener);

// The log lines of a newly matched device, under the manager's name.
void logMatchedHidDevice(const char* managerName, const HidDeviceInfo& device, std::size_t deviceCount);

using MainThreadPoster = std::function<void(std::function<void()>)>;

// The machine's hidraw devices; null when this build has no hidraw backend.
std::unique_ptr<HidManager> createHidrawManager(MainThreadPoster post);

// The devices and reports recorded in a replay file (format in hid_replay.h).
std::unique_ptr<HidManager> createHidReplayManager(std::string path, MainThreadPoster post);

}  // namespace feedviewer
