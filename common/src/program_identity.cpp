/*
 * Holds the fixed texts and version rule of each program and hands them out by enumerator.
 * versionCheckProfile() joins them with the address the caller supplies. The identities are
 * constants that last as long as the program, so the returned references stay valid.
 */
#include "common/program_identity.h"

namespace common {
namespace {

const ProgramIdentity kPatternfeed{
    "Patternfeed",
    "A new version of Patternfeed is available.\nClick on the Pellor link for details",
    VersionTextRule::AnyLength,
    "Patternfeed Active",
};

const ProgramIdentity kFeedviewer{
    "Feedviewer",
    "A new version of Feedviewer is available.\nClick on the Pellor link for details",
    VersionTextRule::ShortTextOnly,
    "RVX Stream Processing Active",
};

const ProgramIdentity kScreenfeed{
    "Screenfeed",
    "A new version of Screenfeed is available.\nClick on the Pellor link for details",
    VersionTextRule::AnyLengthOrSayMissing,
    "RVX Stream Processing Active",
};

}  // namespace

const ProgramIdentity& programIdentity(Program program) {
    // Without a default case, compilers can warn when a new enumerator is not handled; the return
    // after the switch covers values outside the enumeration.
    switch (program) {
    case Program::Patternfeed: return kPatternfeed;
    case Program::Feedviewer: return kFeedviewer;
    case Program::Screenfeed: return kScreenfeed;
    }
    return kPatternfeed;
}

VersionCheckProfile versionCheckProfile(Program program, std::string version_text_url) {
    const auto& identity = programIdentity(program);
    return {std::move(version_text_url), identity.update_notification_text,
            identity.version_text_rule};
}

// RVX_TOOLS_VERSION has to be defined as a string when this is compiled.
const char* suiteVersion() { return RVX_TOOLS_VERSION; }

}  // namespace common
