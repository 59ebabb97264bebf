/*
 * Maps pop-up items to frame-rate codes and size codes to aspect ratios, and holds the one
 * settings record, created at its first use.
 */
#include "core/engine_settings.h"

namespace patternfeed {

int frameRateCodeForPopUpItem(int item) {
    switch (item) {
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        case 4: return 5;
        case 5: return 6;
        case 6: return 7;
        case 7: return kBenchmarkRateCode;
        case 8: return kFastTwentyFiveRateCode;
        default: return kOneFpsRateCode;
    }
}

float pictureAspect(int image_size_code, bool anamorphic) {
    if (anamorphic) return 16.0f / 9.0f;
    // Plain pixel ratios at 720 pixels a line: 720 / 576 = 1.25 and 720 / 486 = 40 / 27.
    if (image_size_code == kSize576) return 1.25f;
    if (image_size_code == kSize486) return 40.0f / 27.0f;
    return 16.0f / 9.0f;
}

EngineSettings& engineSettings() {
    static EngineSettings settings;
    return settings;
}

}  // namespace patternfeed
