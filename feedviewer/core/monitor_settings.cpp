/*
 * Moves the settings record to and from the preferences store by way of two tables that pair each
 * key with a member of the record. Registering, loading and saving all walk the same tables, so a
 * new setting needs an entry there, and a default in setSettingDefaults unless zero or empty will
 * do. Registering and loading both reset the record first.
 */
#include "core/monitor_settings.h"

#include <map>

#include "core/fixed_text.h"

namespace feedviewer {
namespace {

struct IntKey {
    const char* key;
    int MonitorSettings::*field;
};

// `size` is the limit handed to cutToField when a stored text is loaded; saving writes the text as
// it is.
struct TextKey {
    const char* key;
    std::string MonitorSettings::*field;
    std::size_t size;
};

// Read and written in this order.
constexpr IntKey kIntKeys[] = {
    {"videoFormat", &MonitorSettings::videoFormat},
    {"lowCPUUsage", &MonitorSettings::lowCPUUsage},
    {"promptForName", &MonitorSettings::promptForName},
    {"ptzWindowRelativeToScreenLeft", &MonitorSettings::ptzWindowRelativeToScreenLeft},
    {"ptzWindowRelativeToScreenTop", &MonitorSettings::ptzWindowRelativeToScreenTop},
    {"servoSpeed", &MonitorSettings::servoSpeed},
    {"displayFrameRate", &MonitorSettings::displayFrameRate},
    {"displayTimeCode", &MonitorSettings::displayTimeCode},
    {"ptzFlipX", &MonitorSettings::ptzFlipX},
    {"ptzFlipY", &MonitorSettings::ptzFlipY},
    {"tallyProgram", &MonitorSettings::tallyProgram},
    {"tallyPreview", &MonitorSettings::tallyPreview},
    {"absolutePTZMode", &MonitorSettings::absolutePTZMode},
};

const TextKey kTextKeys[] = {
    {"recordPath", &MonitorSettings::recordPath, kRecordPathSize},
    {"theRVXSourceListFilter", &MonitorSettings::theRVXSourceListFilter, kSourceFilterSize},
    {"theRVXAccessList", &MonitorSettings::theRVXAccessList, kAccessListSize},
    {"bannerAddress", &MonitorSettings::bannerAddress, kAddressSettingSize},
    {"versionCheckAddress", &MonitorSettings::versionCheckAddress, kAddressSettingSize},
};

void setSettingDefaults(MonitorSettings& settings) {
    // Copied out first, since the assignment below empties the whole record, this field included.
    const std::string bannerDefault = settings.defaultBannerAddress;
    settings = MonitorSettings{};
    settings.defaultBannerAddress = bannerDefault;
    settings.recordPath = "~/Desktop";
    settings.videoFormat = 1;
    // Linux has no kernel release old enough to lack the name prompt.
    settings.promptForName = 1;
    settings.ptzWindowRelativeToScreenLeft = -184;
    settings.ptzWindowRelativeToScreenTop = -23;
    settings.servoSpeed = 12;
    settings.tallyPreview = 1;
    settings.bannerAddress = bannerDefault;
}

}  // namespace

// Overwrites the record as well as filling the store's defaults, so calling it after loadSettings
// would discard the loaded values.
void registerSettingDefaults(MonitorSettings& settings, common::Preferences& store) {
    setSettingDefaults(settings);
    std::map<std::string, common::PreferenceValue> defaults;
    for (const IntKey& entry : kIntKeys) defaults[entry.key] = settings.*entry.field;
    for (const TextKey& entry : kTextKeys) defaults[entry.key] = settings.*entry.field;
    store.registerDefaults(defaults);
}

void loadSettings(MonitorSettings& settings, const common::Preferences* store) {
    setSettingDefaults(settings);
    if (store == nullptr) return;
    for (const IntKey& entry : kIntKeys) {
        // A key without a value leaves the default set above in place.
        if (auto value = store->intValue(entry.key)) settings.*entry.field = *value;
    }
    for (const TextKey& entry : kTextKeys) {
        if (auto value = store->textValue(entry.key)) settings.*entry.field = cutToField(*value, entry.size);
    }
}

bool saveSettings(const MonitorSettings& settings, common::Preferences& store) {
    for (const IntKey& entry : kIntKeys) store.setInt(entry.key, settings.*entry.field);
    for (const TextKey& entry : kTextKeys) store.setText(entry.key, settings.*entry.field);
    return store.synchronize();
}

void applyRecordPathRule(MonitorSettings& settings, const std::string& movies_folder) {
    // Has to follow loadSettings, which sets recordPath anew. The replaced path is an ordinary
    // setting from then on: a later saveSettings stores it under "recordPath".
    if (settings.promptForName == 0) settings.recordPath = cutToField(movies_folder, kRecordPathSize);
}

}  // namespace feedviewer
