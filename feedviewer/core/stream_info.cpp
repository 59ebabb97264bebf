/*
 * Turns what the receive thread learns into readings and text: a frame rate measured over at least
 * a second, an HDR flag found in the metadata, and the strings for the indicators and the summary.
 * Only the counter keeps state between calls; the other functions work from their arguments alone.
 */
#include "core/stream_info.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace feedviewer {

int FrameRateCounter::frameArrived(std::int64_t now_ms) {
    // The frame that starts the timing is not counted: with frames every 40 ms from 0 to 1000 ms,
    // 25 are counted over 1000 ms, which gives 25 and not 26.
    if (lastReport_ms_ < 0) {
        lastReport_ms_ = now_ms;
        return -1;
    }
    ++frames_;
    const std::int64_t elapsed = now_ms - lastReport_ms_;
    if (elapsed < 1000) return -1;
    const int rate = static_cast<int>(std::lround(frames_ * 1000.0 / static_cast<double>(elapsed)));
    frames_ = 0;
    lastReport_ms_ = now_ms;
    return rate;
}

bool metadataMarksHdr(const char* text) {
    return text != nullptr && text[0] != '\0' &&
           (std::strstr(text, "bt_2100_hlg") != nullptr || std::strstr(text, "bt_2100_pq") != nullptr);
}

const char* frameLayoutName(int type) {
    switch (type) {
    case 0: return "Interlaced";
    case 1: return "Progressive";
    case 2: return "Field 0";
    case 3: return "Field 1";
    default: return "Unknown";
    }
}

std::string streamSummaryText(const StreamInfo& info) {
    char text[512];
    // Each field is loaded separately, so the text may mix values from before and after a format
    // change.
    std::snprintf(text, sizeof text,
                  "Video Size: %d x %d\nAspect Ratio = %.2f\nVideoClocks=%d\nAudioClocks=%d : %d chans @ %dHz\n"
                  "Format=%s:%d/%d",
                  info.videoWidth.load(), info.videoHeight.load(), static_cast<double>(info.aspect.load()),
                  info.videoHasTimecode.load(), info.audioHasTimecode.load(), info.audioChannels.load(),
                  info.audioSampleRate.load(), frameLayoutName(info.frameFormatType.load()), info.frameRateN.load(),
                  info.frameRateD.load());
    return text;
}

std::string frameRateText(int frames, bool hdr) {
    char text[64];
    std::snprintf(text, sizeof text, "%d fps %s", frames, hdr ? " HDR" : " SDR");
    return text;
}

std::string imageSizeText(int width, int height) {
    char text[64];
    std::snprintf(text, sizeof text, "%d x %d", width, height);
    return text;
}

}  // namespace feedviewer
