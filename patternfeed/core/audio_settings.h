// The test sound's settings: written on the main thread, read by the audio thread at each tick.
#pragma once

#include <atomic>

namespace patternfeed {

enum class AudioType : int { Tone, Noise };

struct AudioSettings {
    std::atomic<bool> enabled{true};
    std::atomic<int> channel_count{2};  // 0, 1, 2, 4, 8 or 16
    std::atomic<AudioType> type{AudioType::Noise};
    std::atomic<float> level_db{-12.0f};
    std::atomic<bool> regenerate{false};  // asks the next tick to rebuild the tone
};

AudioSettings& audioSettings();

// Level chosen by an item of the level pop-up: items 1 to 5 are -6, -12, -20, -24, -40 dB,
// any other item 0 dB.
float audioLevelForPopUpItem(int item);

// Channel count chosen by an item of the channel pop-up: items 1 to 5 are 1, 2, 4, 8, 16,
// any other item 0 (audio off).
int channelCountForPopUpItem(int item);

}  // namespace patternfeed
