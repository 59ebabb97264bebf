// What the receive thread learns about the stream, for the indicators under the picture and the
// stream summary. Written by the receive thread, read by the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace feedviewer {

struct StreamInfo {
    std::atomic<int> videoWidth{0};
    std::atomic<int> videoHeight{0};
    std::atomic<int> frameRateN{0};
    std::atomic<int> frameRateD{0};
    std::atomic<float> aspect{0.0f};
    std::atomic<int> frameFormatType{-1};  // 0 interlaced, 1 progressive, 2 field 0, 3 field 1
    std::atomic<int> lineStride{0};
    std::atomic<int> videoHasTimecode{0};
    std::atomic<int> hdr{0};
    std::atomic<int> audioSampleRate{48000};
    std::atomic<int> audioChannels{2};
    std::atomic<int> audioHasTimecode{0};
    std::atomic<int> audioChannelsSeen{0};
};

// The frame-rate reading: frames counted between reports at least a second apart, as a rate
// over the time they took, so that a steady 25 frames a second reads 25 whichever frame a
// report falls on. Receive thread only.
class FrameRateCounter {
public:
    // Counts a frame that arrived at `now_ms`; returns the rate when a report is due, else -1.
    // The first frame counted starts the timing.
    int frameArrived(std::int64_t now_ms);

private:
    int frames_ = 0;
    std::int64_t lastReport_ms_ = -1;
};

// Whether a frame's metadata text marks HDR transfer (HLG or PQ).
bool metadataMarksHdr(const char* metadata_text);

const char* frameLayoutName(int frame_format_type);

// "Video Size: ... Format=Progressive:60000/1001", shown by the stream-information command.
std::string streamSummaryText(const StreamInfo& info);

// "60 fps  SDR" and "1920 x 1080" for the indicators.
std::string frameRateText(int frames_last_second, bool hdr);
std::string imageSizeText(int width, int height);

}  // namespace feedviewer
