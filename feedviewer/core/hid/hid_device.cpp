/*
 * Tests devices against a filter and writes the log lines for opening a manager and for a newly
 * matched device. The functions keep no state; the filter and listener are simply passed on to the
 * manager.
 */
#include "core/hid/hid_device.h"

#include <cstdio>

namespace feedviewer {

// The first set field that differs refuses the device. Numbers of zero or below and an empty
// manufacturer are skipped, so a default HidMatch accepts every device; a manufacturer must match
// exactly, case included.
bool hidDeviceMatches(const HidMatch& match, const HidDeviceInfo& device) {
    if (match.usagePage > 0 && match.usagePage != device.usagePage) return false;
    if (match.usage > 0 && match.usage != device.usage) return false;
    if (match.vendorId > 0 && match.vendorId != device.vendorId) return false;
    if (match.productId > 0 && match.productId != device.productId) return false;
    if (!match.manufacturer.empty() && match.manufacturer != device.manufacturer) return false;
    return true;
}

std::string hidDeviceDescription(const HidDeviceInfo& device) {
    char ids[64];
    // The masks keep each id to four hex digits, so the text is at most 39 characters and fits the
    // buffer.
    std::snprintf(ids, sizeof ids, "%04x:%04x usage %d/%d", device.vendorId & 0xffff, device.productId & 0xffff,
                  device.usagePage, device.usage);
    return device.path + " " + ids + " \"" + device.manufacturer + "\" \"" + device.product + "\"";
}

bool openHidManagerLogged(HidManager* manager, const HidMatch& match, HidListener& listener) {
    // A null manager is logged and returned as a failed open, so callers need no check of their
    // own.
    if (manager == nullptr || !manager->open(match, listener)) {
        std::fprintf(stderr, "IOHIDManagerOpen failed.\n");
        return false;
    }
    std::fprintf(stderr, "IOHIDManagerOpen Success\n");
    return true;
}

void logMatchedHidDevice(const char* managerName, const HidDeviceInfo& device, std::size_t deviceCount) {
    std::fprintf(stderr, "%s device: %s\n%s device count: %ld\n", managerName, hidDeviceDescription(device).c_str(),
                 managerName, static_cast<long>(deviceCount));
    std::fprintf(stderr, "(IOHIDDeviceRef: %p)\n", static_cast<const void*>(&device));
}

}  // namespace feedviewer
