/*
 * Fetches a version text over HTTP, reads it as a number and posts an update notice when it is
 * greater than the program's own version. The profile supplies the URL, the notice text and the
 * rule for which fetched bodies count. Both versions go through the same parser, so they compare
 * as doubles.
 */
#include "common/version_check.h"

#include "common/http_fetch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace common {
namespace {

constexpr std::size_t kShortTextCapacity = 256;

// The text that the profile's rule lets through, or none.
std::optional<std::string> usableVersionText(const VersionCheckProfile& profile,
                                             const FetchResult& fetched) {
    const bool arrived = fetched.ok && !fetched.body.empty();
    switch (profile.rule) {
    case VersionTextRule::AnyLength:
        if (arrived) return fetched.body;
        return std::nullopt;
    case VersionTextRule::AnyLengthOrSayMissing:
        if (arrived) return fetched.body;
        std::printf("Latest Version data not available\n");
        return std::nullopt;
    case VersionTextRule::ShortTextOnly:
        std::fflush(stderr);
        // The comparison is strict: 255 bytes is the longest body let through.
        if (arrived && fetched.body.size() < kShortTextCapacity) return fetched.body;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Reads the leading number and ignores what follows it: "1.25\n" gives 1.25. Text without one,
// infinity and NaN give 0.
double parseVersionNumber(const std::string& text) {
    const double value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value) ? value : 0;
}

bool runVersionCheck(const VersionCheckProfile& profile, const std::string& own_version,
                     UpdateNotifier& notifier) {
    if (profile.version_text_url.empty()) return false;

    const auto text = usableVersionText(profile, httpFetch(profile.version_text_url));
    if (!text) return false;

    const double latest = parseVersionNumber(*text);
    std::printf("Latest Version is %f\n", latest);
    std::fflush(stdout);
    // Zero means no readable version. Equal versions post nothing; 1.3 against an own 1.25 does.
    if (latest == 0 || own_version.empty() || latest <= parseVersionNumber(own_version)) {
        return false;
    }
    notifier.postNotification(kUpdateNotificationTitle, profile.notification_text);
    return true;
}

}  // namespace common
