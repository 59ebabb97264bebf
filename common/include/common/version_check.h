// The start-up check for a newer version of a program.
#pragma once

#include <string>

namespace common {

// Each program reads the version text by its own rule.
enum class VersionTextRule {
    AnyLength,                 // used whenever anything arrived
    AnyLengthOrSayMissing,     // the same; says "Latest Version data not available" otherwise
    ShortTextOnly,             // used only when 1 to 255 bytes arrived
};

struct VersionCheckProfile {
    std::string version_text_url;   // a setting; empty: no request is made
    std::string notification_text;  // the program's informative text
    VersionTextRule rule = VersionTextRule::AnyLength;
};

// Where the check posts what it found; the desktop notifier in production, a recorder in tests.
class UpdateNotifier {
public:
    virtual ~UpdateNotifier() = default;
    virtual void postNotification(const std::string& title, const std::string& text) = 0;
};

constexpr const char* kUpdateNotificationTitle = "Software Update Available!";

// The version text read as a decimal number; 0 when it does not start with one.
double parseVersionNumber(const std::string& text);

// Fetches the version text, prints "Latest Version is %f\n" and posts the notification when the
// latest version is above own_version. Returns true when it posted.
bool runVersionCheck(const VersionCheckProfile& profile, const std::string& own_version,
                     UpdateNotifier& notifier);

}  // namespace common
