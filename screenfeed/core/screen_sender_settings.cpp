/*
 * Resets, loads and saves the settings by walking one table that pairs each persisted key with its
 * field. std::visit picks the text or the number path from the type of the field's member pointer.
 * Loading resets the whole record first and then lays the stored values over it. Runtime fields
 * are not in the table: the reset sets them by hand, and frameRateCode is worked out from
 * theFrameRateMode after the loop. To persist a new field of these types, add a table entry.
 */
#include "core/screen_sender_settings.h"

#include <variant>

#include "common/utf8_text.h"
#include "core/frame_rates.h"

namespace screenfeed {
namespace {

enum class Adjustment { None, ScreenIndex, ClampedAtZero };

// One persisted field: its key (the field's own name), where it lives, and what loading does to it.
struct SettingKey {
    // Changing a key makes values already stored under the old one go unread.
    const char* key;
    // A pointer to member names the field without an object, so the same table serves the
    // defaults, the target and the record being saved.
    std::variant<std::atomic<int> ScreenSenderSettings::*, std::atomic<bool> ScreenSenderSettings::*,
                 std::string ScreenSenderSettings::*>
        field;
    Adjustment adjustment = Adjustment::None;
};

// Loaded and stored in this order.
const SettingKey kSettingKeys[] = {
    {"outputMode", &ScreenSenderSettings::outputMode},
    {"screenOrAppMode", &ScreenSenderSettings::screenOrAppMode},
    {"whichScreen", &ScreenSenderSettings::whichScreen, Adjustment::ScreenIndex},
    {"showMouse", &ScreenSenderSettings::showMouse},
    {"bigMouse", &ScreenSenderSettings::bigMouse},
    {"cropWindow", &ScreenSenderSettings::cropWindow},
    {"prescaleIt", &ScreenSenderSettings::prescaleIt},
    {"muteSound", &ScreenSenderSettings::muteSound},
    {"audioInput", &ScreenSenderSettings::audioInput},
    {"autoRefresh", &ScreenSenderSettings::autoRefresh},
    {"allChannels", &ScreenSenderSettings::allChannels},
    {"audioOutputDevice", &ScreenSenderSettings::audioOutputDevice, Adjustment::ClampedAtZero},
    {"audioInputDevice", &ScreenSenderSettings::audioInputDevice, Adjustment::ClampedAtZero},
    {"audioInputDeviceSIOUID", &ScreenSenderSettings::audioInputDeviceSIOUID},
    {"cropBoxWidth", &ScreenSenderSettings::cropBoxWidth},
    {"cropBoxHeight", &ScreenSenderSettings::cropBoxHeight},
    {"cropBoxTop", &ScreenSenderSettings::cropBoxTop},
    {"cropBoxLeft", &ScreenSenderSettings::cropBoxLeft},
    {"backgroundMode", &ScreenSenderSettings::backgroundMode},
    {"scalingMode", &ScreenSenderSettings::scalingMode},
    {"theFrameRateMode", &ScreenSenderSettings::theFrameRateMode},
    {"appName", &ScreenSenderSettings::appName},
};

// Returns an int for flags too; storing it in a bool field turns any nonzero value into true. With
// 2 screens, a stored whichScreen of 1 stays and 2 becomes 0; a device number of -1 becomes 0.
int adjusted(const SettingKey& entry, int value, int screen_count) {
    switch (entry.adjustment) {
    case Adjustment::None: return value;
    case Adjustment::ScreenIndex: return value >= 0 && value < screen_count ? value : 0;
    case Adjustment::ClampedAtZero: return value < 0 ? 0 : value;
    }
    // Reached only by a value outside the enumeration; it gives every path a result.
    return value;
}

}  // namespace

void setDefaultScreenSettings(ScreenSenderSettings& settings) {
    // A fresh record carries the initializers from the struct, so the defaults are written in one
    // place only.
    const ScreenSenderSettings defaults;
    for (const SettingKey& entry : kSettingKeys) {
        std::visit(
            [&](auto member) {
                // Strings are assigned directly, while atomics cannot be copied and go through
                // load and store.
                if constexpr (std::is_same_v<decltype(member), std::string ScreenSenderSettings::*>) {
                    settings.*member = defaults.*member;
                } else {
                    (settings.*member).store((defaults.*member).load());
                }
            },
            entry.field);
    }
    // These fields have no table entry, so the loop above leaves them untouched.
    settings.applicationIndex = 0;
    settings.outputLiveMode = kOutputLive;
    // Must follow the loop, which restores the mode: the default mode 3 gives code 7, 60/1.
    settings.frameRateCode = frameRateCodeForMode(settings.theFrameRateMode);
}

void loadScreenSettings(ScreenSenderSettings& settings, const common::Preferences* store, int screen_count,
                        std::FILE* log) {
    // Done before reading so that a key missing from the store leaves its default, not a value
    // from earlier use.
    setDefaultScreenSettings(settings);
    if (store != nullptr) {
        for (const SettingKey& entry : kSettingKeys) {
            std::visit(
                [&](auto member) {
                    if constexpr (std::is_same_v<decltype(member), std::string ScreenSenderSettings::*>) {
                        // The cut does not split a character, so the result can be a little
                        // shorter than the limit.
                        if (const auto text = store->textValue(entry.key))
                            settings.*member = std::string(common::utf8Prefix(*text, kSettingsTextMaxBytes));
                    } else if (const auto value = store->intValue(entry.key)) {
                        (settings.*member).store(adjusted(entry, *value, screen_count));
                    }
                },
                entry.field);
        }
    }
    std::fprintf(log, "After prefs - audioOutputDevice = %d\n", settings.audioOutputDevice.load());
    std::fprintf(log, "After prefs - audioInputDevice = %d\n", settings.audioInputDevice.load());
    // Worked out again because the reset derived the code from the default mode, and the store may
    // have replaced that mode.
    settings.frameRateCode = frameRateCodeForMode(settings.theFrameRateMode);
}

bool saveScreenSettings(const ScreenSenderSettings& settings, common::Preferences& store) {
    for (const SettingKey& entry : kSettingKeys) {
        std::visit(
            [&](auto member) {
                if constexpr (std::is_same_v<decltype(member), std::string ScreenSenderSettings::*>) {
                    store.setText(entry.key, settings.*member);
                } else {
                    // Flags are written as 0 or 1, which loading reads back through intValue.
                    store.setInt(entry.key, static_cast<int>((settings.*member).load()));
                }
            },
            entry.field);
    }
    // The values set above are written out together here, once, after the last entry.
    return store.synchronize();
}

}  // namespace screenfeed
