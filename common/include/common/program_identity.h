// What each program of the suite calls itself towards the desktop: update notification text, the
// version-text rule and the reason of its display-sleep inhibition.
#pragma once

#include "common/version_check.h"

#include <string>

namespace common {

enum class Program { Patternfeed, Feedviewer, Screenfeed };

struct ProgramIdentity {
    const char* name;
    const char* update_notification_text;
    VersionTextRule version_text_rule;
    const char* display_sleep_reason;
};

const ProgramIdentity& programIdentity(Program program);

// The profile of the program's version check against the address from its settings.
VersionCheckProfile versionCheckProfile(Program program, std::string version_text_url);

// The suite's own version, compiled in ("1.0").
const char* suiteVersion();

}  // namespace common
