/*
 * Holds the test sound's one settings record, created at its first use, and maps pop-up items to
 * values; an unlisted item, zero and negative ones included, falls to the default and yields 0.
 */
#include "core/audio_settings.h"

namespace patternfeed {

AudioSettings& audioSettings() {
    static AudioSettings settings;
    return settings;
}

float audioLevelForPopUpItem(int item) {
    switch (item) {
        case 1: return -6.0f;
        case 2: return -12.0f;
        case 3: return -20.0f;
        case 4: return -24.0f;
        case 5: return -40.0f;
        default: return 0.0f;
    }
}

int channelCountForPopUpItem(int item) {
    switch (item) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 4;
        case 4: return 8;
        case 5: return 16;
        default: return 0;
    }
}

}  // namespace patternfeed
