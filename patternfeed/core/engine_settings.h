// The sender engine's settings: written on the main thread, read by the sender threads on their
// next pass. Also the fixed tables that the settings index.
#pragma once

#include <array>
#include <atomic>
#include <string>

namespace patternfeed {

// Frame format of the pictures sent.
enum FrameFormat : int { kInterlaced = 0, kProgressive = 1, kSeparateFields = 2 };

// Image-size codes, as the items of the size pop-up.
enum ImageSizeCode : int { kSize2160 = 0, kSize1080 = 1, kSize720 = 2, kSize576 = 3, kSize486 = 4 };
inline constexpr int kImageSizeCodeCount = 5;

enum ColourInformation : int { kColourNone = 0, kColourSdr = 1, kColourHlg = 2, kColourPq = 3 };

struct FrameRate {
    int numerator;
    int denominator;
    int frames_per_reading;  // frames between two frame-rate readings
    bool clocked;            // the sender paces video sends at this rate
};

inline constexpr int kFrameRateCodeCount = 11;
inline constexpr int kBenchmarkRateCode = 8;
inline constexpr int kOneFpsRateCode = 9;
inline constexpr int kFastTwentyFiveRateCode = 10;  // 26FPS@25FPS: declares 25, sends every 39.6 ms

// Indexed by frame-rate code. 25 and 50 are sent as 30000/1200 and 60000/1200.
inline constexpr std::array<FrameRate, kFrameRateCodeCount> kFrameRates = {{
    {24000, 1001, 25, true},
    {24, 1, 25, true},
    {30000, 1200, 25, true},
    {30000, 1001, 30, true},
    {30, 1, 30, true},
    {60000, 1200, 50, true},
    {60000, 1001, 60, true},
    {60, 1, 60, true},
    {60, 1, 100, false},
    {1, 1, 1, true},
    {30000, 1200, 25, false},
}};

// Frame-rate code chosen by an item of the frame-rate pop-up (item 7 "Benchmark", 8 "26FPS@25FPS").
int frameRateCodeForPopUpItem(int item);

// Lines of the image-size codes.
inline constexpr std::array<int, kImageSizeCodeCount> kImageSizeLines = {2160, 1080, 720, 576, 486};

// Picture aspect ratio sent for an image-size code.
float pictureAspect(int image_size_code, bool anamorphic);

struct EngineSettings {
    std::atomic<int> frame_rate_code{2};
    std::atomic<int> image_size_code{kSize1080};
    std::atomic<int> frame_format{kInterlaced};
    std::atomic<bool> anamorphic{false};
    std::atomic<int> colour_information{kColourNone};
    std::atomic<int> pattern_width{1920};
    std::atomic<int> pattern_height{1080};
    std::atomic<int> pattern_size_code{kSize1080};
    std::atomic<bool> ptz_emulation{false};
    // Set once at start, before the threads run.
    std::string source_name_suffix;
    std::string web_control_url;  // the page named in the capability element
};

// The process-wide record.
EngineSettings& engineSettings();

}  // namespace patternfeed
