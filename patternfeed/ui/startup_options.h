// Patternfeed's command line: --no-window and the first choices, each given as the pop-up item or
// action the user would pick in the window, so that the window's own actions apply them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace patternfeed {

// What --pattern asks for.
struct PatternChoice {
    enum class Kind { Still, HdrTest, UhdTest, Animation };
    Kind kind = Kind::Still;
    int index = 0;  // still-pattern index (Still) or animation kind 1 to 10 (Animation)
};

struct StartupOptions {
    bool window = true;
    bool help = false;
    std::optional<PatternChoice> pattern;
    std::optional<int> frame_rate_item;    // item of frameRatePop (7 "Benchmark", 8 "26FPS@25FPS")
    std::optional<int> image_size_item;    // item of frameSizePop
    std::optional<int> frame_format_item;  // item of frameFormatPop
    std::optional<int> audio_type_item;    // item of audioTypePop (0 tone, 1 noise)
    std::optional<int> channel_item;       // item of audioChannelPop
    std::optional<int> level_item;         // item of audioLevelPop
    std::optional<int> colour_choice;      // 1 SDR, 2 HLG, 3 PQ
    bool ptz = false;
};

struct ParsedOptions {
    StartupOptions options;
    std::string error;  // one line saying what was wrong; empty when all was understood
};

// Parses the arguments after the program's name; "--name value" and "--name=value" alike.
ParsedOptions parseStartupOptions(const std::vector<std::string>& arguments);

// The text that --help prints.
std::string startupUsage();

}  // namespace patternfeed
