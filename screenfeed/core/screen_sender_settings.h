// Screenfeed's settings record and its keys in the per-user preferences store.
//
// Threads: the main thread writes every field; the display tick, the sender thread and the audio
// thread read the word-sized ones, hence atomics. The two texts are read on the main thread only
// (audio capture takes a copy of the device id when it starts).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

#include "common/preferences.h"

namespace screenfeed {

// Texts are kept as at most 255 bytes of UTF-8.
inline constexpr std::size_t kSettingsTextMaxBytes = 255;

// Output modes (`outputMode`, `outputLiveMode`).
inline constexpr int kOutputLive = 0;
inline constexpr int kOutputHold = 1;
inline constexpr int kOutputBlack = 2;

// The crop area of a first start and of a reset, in points.
inline constexpr int kDefaultCropBoxWidth = 1280;
inline constexpr int kDefaultCropBoxHeight = 720;
inline constexpr int kDefaultCropBoxTop = 100;
inline constexpr int kDefaultCropBoxLeft = 100;

// `theFrameRateMode` of a first start: 60 frames a second.
inline constexpr int kDefaultFrameRateMode = 3;

struct ScreenSenderSettings {
    std::atomic<int> outputMode{kOutputLive};
    std::atomic<int> screenOrAppMode{0};  // capture/capture_types.h names the modes
    std::atomic<int> whichScreen{0};
    std::atomic<bool> showMouse{false};
    std::atomic<bool> bigMouse{false};
    std::atomic<bool> cropWindow{false};
    std::atomic<bool> prescaleIt{false};
    std::atomic<bool> muteSound{false};
    std::atomic<bool> audioInput{false};
    std::atomic<bool> autoRefresh{false};
    std::atomic<bool> allChannels{false};
    std::atomic<int> audioOutputDevice{0};
    std::atomic<int> audioInputDevice{0};
    std::string audioInputDeviceSIOUID;
    std::atomic<int> cropBoxWidth{kDefaultCropBoxWidth};
    std::atomic<int> cropBoxHeight{kDefaultCropBoxHeight};
    std::atomic<int> cropBoxTop{kDefaultCropBoxTop};
    std::atomic<int> cropBoxLeft{kDefaultCropBoxLeft};
    std::atomic<int> backgroundMode{0};
    std::atomic<int> scalingMode{0};
    std::atomic<int> theFrameRateMode{kDefaultFrameRateMode};
    std::string appName;

    // Not stored: the chosen entry of the current application list, the frame-rate table index
    // that the sender declares, and the output mode that the display tick follows (it starts
    // live whatever `outputMode` was loaded, and follows the pop-up from its first change).
    std::atomic<int> applicationIndex{0};
    std::atomic<int> frameRateCode{0};
    std::atomic<int> outputLiveMode{kOutputLive};
};

// Every field back to its first-start value (runtime fields included).
void setDefaultScreenSettings(ScreenSenderSettings& settings);

// Defaults first, then each stored value in the key table's order: flags as nonzero integers,
// texts cut to 255 bytes at a character boundary, `whichScreen` not below `screen_count` taken as
// 0, and the device numbers clamped at 0 and printed ("After prefs - ... = %d") on `log`. A null
// store leaves the defaults. `frameRateCode` follows the loaded `theFrameRateMode`.
void loadScreenSettings(ScreenSenderSettings& settings, const common::Preferences* store, int screen_count,
                        std::FILE* log = stdout);

// Stores every persisted field and writes the store out; false when it could not be written.
bool saveScreenSettings(const ScreenSenderSettings& settings, common::Preferences& store);

}  // namespace screenfeed
