// Feedviewer's persistent settings: one record (the monitor engine's), mirrored in the per-user
// preferences store under the keys below. Defaults are set first, registered as the store's
// defaults, then overwritten by the stored values when the main view loads.
#pragma once

#include <cstddef>
#include <string>

#include "common/preferences.h"

namespace feedviewer {

inline constexpr std::size_t kRecordPathSize = 2000;
inline constexpr std::size_t kAccessListSize = 3000;
inline constexpr std::size_t kSourceFilterSize = 1000;
inline constexpr std::size_t kAddressSettingSize = 2000;

struct MonitorSettings {
    std::string recordPath;
    int videoFormat = 0;
    int promptForName = 0;
    int lowCPUUsage = 0;
    std::string theRVXAccessList;  // extra addresses for the finder
    int ptzWindowRelativeToScreenLeft = 0;
    int ptzWindowRelativeToScreenTop = 0;
    int servoSpeed = 0;
    int displayFrameRate = 0;
    int displayTimeCode = 0;
    int ptzFlipX = 0;
    int ptzFlipY = 0;
    int tallyProgram = 0;
    int tallyPreview = 0;
    int absolutePTZMode = 0;
    std::string theRVXSourceListFilter;
    // The banner page shown in the main window, and the version text of the update check
    // (empty: no check is made).
    std::string bannerAddress;
    std::string versionCheckAddress;
    // Not stored: the banner page delivered with the program, the default of "bannerAddress".
    std::string defaultBannerAddress;
};

// Only the main thread writes the record; the workers read it.
void registerSettingDefaults(MonitorSettings& settings, common::Preferences& store);
// A missing store (nullptr) leaves the defaults in force.
void loadSettings(MonitorSettings& settings, const common::Preferences* store);
// False when the store could not be written.
bool saveSettings(const MonitorSettings& settings, common::Preferences& store);

// Without a name prompt for recordings, they go to the user's movies folder.
void applyRecordPathRule(MonitorSettings& settings, const std::string& movies_folder);

}  // namespace feedviewer
