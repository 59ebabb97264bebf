/*
 * Turns raw HID input reports into calls of the joystick handler. startJoystickInput derives the
 * device match from the profile and opens the manager with this object as listener; each report
 * with the expected id then goes through applyJoystickReport into state_, whose bytes persist
 * between reports while its flags are cleared after the handler.
 */
#include "core/hidjoystick.h"

#include "common/resource_directory.h"

namespace feedviewer {
namespace {
constexpr int kGenericDesktopPage = 1;
constexpr int kJoystickUsage = 4;
constexpr int kJoystickReportId = 1;
}  // namespace

std::string joystickProfilePath() { return common::resourceDirectory("HIDJoystickProfiles") + "/profile.xml"; }

hidjoystick::hidjoystick(std::unique_ptr<HidManager> manager, std::string profilePath)
    : manager_(std::move(manager)), profilePath_(std::move(profilePath)) {}

HidMatch hidjoystick::matching() const {
    HidMatch match;
    match.usagePage = kGenericDesktopPage;
    match.usage = kJoystickUsage;
    if (profile_.vendorMatch > 0) match.vendorId = profile_.vendorMatch;
    if (profile_.productMatch > 0) match.productId = profile_.productMatch;
    return match;
}

bool hidjoystick::startJoystickInput(Handler handler) {
    // The profile must be in place before matching() reads it, and the handler before the manager
    // opens and reports can arrive.
    if (!profileLoaded_) {
        profile_ = loadJoystickProfile(profilePath_);
        profileLoaded_ = true;
    }
    handler_ = std::move(handler);
    return openHidManagerLogged(manager_.get(), matching(), *this);
}

void hidjoystick::deviceMatched(const HidDeviceInfo& device, std::size_t deviceCount) {
    logMatchedHidDevice("hidjoystick", device, deviceCount);
}

void hidjoystick::deviceRemoved(const HidDeviceInfo&) {}

void hidjoystick::inputReport(int reportId, const std::uint8_t* bytes, std::size_t length) {
    if (reportId != kJoystickReportId) return;
    if (!applyJoystickReport(profile_, state_, bytes, length)) return;
    if (handler_) handler_(state_);
    state_.clearChanges();
}

}  // namespace feedviewer
