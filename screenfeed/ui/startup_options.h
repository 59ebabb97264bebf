// Screenfeed's command line: --no-window and the choices the window's controls make, each option
// setting the same settings field as its control.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/crop_frame.h"

namespace screenfeed {

struct StartupOptions {
    bool window = true;
    bool help = false;
    std::optional<int> screen_index;      // --screen N: whichScreen N - 1
    std::optional<CropBox> area;          // --area WxH+X+Y: crop mode on that area
    std::optional<int> scaling_mode;      // --size
    std::optional<std::string> app_name;  // --app: application mode
    std::optional<int> frame_rate_mode;   // --rate
    bool mouse = false;
    bool big_mouse = false;
    std::optional<int> output_mode;       // --mode
    std::optional<std::string> audio_device;  // --audio: a device id, or "" for none
    bool all_channels = false;
    bool mute = false;
};

struct ParsedOptions {
    StartupOptions options;
    std::string error;  // one line saying what was wrong; empty when all was understood
};

// Parses the arguments after the program's name; "--name value" and "--name=value" alike.
ParsedOptions parseStartupOptions(const std::vector<std::string>& arguments);

// The text that --help prints.
std::string startupUsage();

// Sets the settings fields the options name (runtime fields included: a --mode is live at once).
void applyStartupOptions(const StartupOptions& options, ScreenSenderSettings& settings);

}  // namespace screenfeed
