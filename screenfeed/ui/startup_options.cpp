/*
 * Turns the command line into a set of choices and lays those choices over the settings. One table
 * of options drives both the parser and the usage text, so an entry added to the table shows up in
 * both. Parsing touches no settings: it fills optional fields and flags, and applyStartupOptions
 * later writes just the fields that were given, leaving the rest as they came in. Each handler in
 * the table returns false to refuse its value.
 */
#include "ui/startup_options.h"

#include <algorithm>
#include <regex>
#include <string_view>

#include "capture/capture_types.h"
#include "common/command_line.h"
#include "core/frame_rates.h"

namespace screenfeed {
namespace {

using common::listOf;
using common::lookUp;
using common::NamedValue;
using common::wholeNumber;

// WxH+X+Y in points; X and Y may be negative (a screen left of or above the primary one).
std::optional<CropBox> areaFrom(std::string_view text) {
    // The signs before X and Y are required, so "1280x720+0-90" matches and "1280x720" does not.
    // At most five digits a number keeps every value well inside an int.
    static const std::regex kArea(R"(([0-9]{1,5})x([0-9]{1,5})([+-][0-9]{1,5})([+-][0-9]{1,5}))");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(text.begin(), text.end(), match, kArea)) return std::nullopt;
    const auto number = [&](int group) {
        // A view into the matched text, without a copy; taking the address of its first character
        // is valid because no group can match empty. The plus sign is cut off and a minus stays:
        // "+40" is read as "40", "-90" as it stands.
        std::string_view part(&*match[group].first, static_cast<std::size_t>(match[group].length()));
        if (part.front() == '+') part.remove_prefix(1);
        return *wholeNumber(part);
    };
    const int width = number(1), height = number(2);
    // The pattern lets a width or height of 0 through, so the lower bound is checked here along
    // with the upper ones.
    if (width < 1 || height < 1 || width > kMaxCropAreaWidth || height > kMaxCropAreaHeight) return std::nullopt;
    return cropBoxFromArea(PointRect{static_cast<double>(number(3)), static_cast<double>(number(4)),
                                     static_cast<double>(width), static_cast<double>(height)});
}

const std::vector<NamedValue> kSizes = {{"native", kScalingNative}, {"1920x1080", kScaling1920x1080},
                                        {"1280x720", kScaling1280x720}};
// The numbers are frame rate modes, which applyStartupOptions hands to frameRateCodeForMode; they
// are not rates themselves.
const std::vector<NamedValue> kRates = {{"25", 0}, {"29.97", 1}, {"50", 2}, {"60", 3}};
const std::vector<NamedValue> kModes = {{"live", kOutputLive}, {"hold", kOutputHold}, {"black", kOutputBlack}};

using Option = common::CommandOption<StartupOptions>;

// The handler keeps a reference to the list of values, so the list must outlive the option; the
// lists above live as long as the program. An unknown name leaves the field empty, which is also
// what reports the failure.
Option choiceOption(std::string_view name, const std::vector<NamedValue>& values, std::string_view help,
                    std::optional<int> StartupOptions::*field) {
    return {name, listOf(values), help, [&values, field](std::string_view text, StartupOptions& options) {
                options.*field = lookUp(values, text);
                return (options.*field).has_value();
            }};
}

Option switchOption(std::string_view name, std::string_view help, bool StartupOptions::*field) {
    // The value of the assignment is true, so one expression both sets the flag and accepts the
    // option.
    return {name, "", help, [field](std::string_view, StartupOptions& options) { return options.*field = true; }};
}

const std::vector<Option>& options() {
    // Built on the first call and shared from then on. The --no-window handler stores false and
    // negates it, because a handler must return true to accept.
    static const std::vector<Option> table = {
        {"--no-window", "", "capture and send without a window; readings are printed each second",
         [](std::string_view, StartupOptions& options) { return !(options.window = false); }},
        {"--screen", "N", "capture screen N as the window lists it (1 is the primary screen)",
         [](std::string_view text, StartupOptions& options) {
             // Screens count from 1 here and from 0 in the settings: "2" is stored as 1, and "0"
             // is refused.
             const auto number = wholeNumber(text);
             if (!number || *number < 1) return false;
             options.screen_index = *number - 1;
             return true;
         }},
        {"--area", "WxH+X+Y", "capture this area of the desktop (points from the primary screen's top-left)",
         [](std::string_view text, StartupOptions& options) {
             options.area = areaFrom(text);
             return options.area.has_value();
         }},
        choiceOption("--size", kSizes, "the captured area's size: the screen's, area's or window's own, or fixed",
                     &StartupOptions::scaling_mode),
        {"--app", "NAME", "capture the front window of the application of this name",
         [](std::string_view text, StartupOptions& options) {
             if (text.empty()) return false;
             options.app_name = std::string(text);
             return true;
         }},
        choiceOption("--rate", kRates, "frames a second", &StartupOptions::frame_rate_mode),
        switchOption("--mouse", "draw the pointer in", &StartupOptions::mouse),
        switchOption("--big-mouse", "draw the pointer in at four times its size", &StartupOptions::big_mouse),
        choiceOption("--mode", kModes, "send live pictures, hold the last one, or black", &StartupOptions::output_mode),
        {"--audio", "DEVICE-ID|none", "send the sound of this input device (its libsoundio id), or none",
         [](std::string_view text, StartupOptions& options) {
             // An empty argument is refused, since an empty string in the field already means
             // "none". A field without a value means something else again: the option was not
             // given.
             if (text.empty()) return false;
             options.audio_device = text == "none" ? std::string() : std::string(text);
             return true;
         }},
        switchOption("--all-channels", "send every channel of the device, not at most two",
                     &StartupOptions::all_channels),
        switchOption("--mute", "send silence in place of the captured sound", &StartupOptions::mute),
    };
    return table;
}

}  // namespace

ParsedOptions parseStartupOptions(const std::vector<std::string>& arguments) {
    ParsedOptions parsed;
    parsed.error = common::parseCommandLine<StartupOptions>("screenfeed", arguments, options(), parsed.options);
    if (!parsed.error.empty()) return parsed;
    // Both would set screenOrAppMode when applied; the application would win, with cropping still
    // switched on.
    if (parsed.options.area && parsed.options.app_name) {
        parsed.error = "screenfeed: --area and --app choose different things to capture; give one of them";
    }
    return parsed;
}

std::string startupUsage() {
    std::string usage =
        "usage: screenfeed [--no-window] [OPTIONS]\n"
        "\n"
        "Sends a screen, an area of it or one application's window, with the sound of an input, as\n"
        "the RVX source \"MACHINE (Screenfeed)\". Needs an X server ($DISPLAY) to capture from.\n"
        "With a window, the settings of the last run come back; without one (--no-window) the run\n"
        "starts from the first-start settings and the options below, and stores nothing.\n"
        "\n";
    for (const Option& option : options()) {
        std::string line = "  " + std::string(option.name) + (option.value_text.empty() ? "" : " " + option.value_text);
        // Pads to column 34 so that the help texts line up, but leaves at least two spaces after a
        // long entry: "  --mute" grows from 8 characters to 34, an entry of 40 to 42.
        line.resize(std::max<std::size_t>(line.size() + 2, 34), ' ');
        usage += line + std::string(option.help) + "\n";
    }
    usage +=
        "  --help                          show this text\n"
        "\n"
        "A wrong option or value ends the program with status 2.\n";
    return usage;
}

void applyStartupOptions(const StartupOptions& options, ScreenSenderSettings& settings) {
    if (options.screen_index) settings.whichScreen = *options.screen_index;
    if (options.area) {
        // The settings may arrive in application mode, so an area has to select screen capture as
        // well as cropping.
        settings.screenOrAppMode = kCaptureScreen;
        settings.cropWindow = true;
        storeCropBox(settings, *options.area);
    }
    if (options.scaling_mode) settings.scalingMode = *options.scaling_mode;
    if (options.app_name) {
        settings.screenOrAppMode = kCaptureApplication;
        settings.appName = *options.app_name;
    }
    if (options.frame_rate_mode) {
        settings.theFrameRateMode = *options.frame_rate_mode;
        // The code is derived from the mode, so the two are written together to stay in step.
        settings.frameRateCode = frameRateCodeForMode(*options.frame_rate_mode);
    }
    // A big pointer has to be shown to be seen, so --big-mouse alone is enough.
    if (options.mouse || options.big_mouse) settings.showMouse = true;
    if (options.big_mouse) settings.bigMouse = true;
    if (options.output_mode) {
        settings.outputMode = *options.output_mode;
        settings.outputLiveMode = *options.output_mode;
    }
    if (options.audio_device) {
        // "none" arrives as an empty id: it turns the input off and clears the stored device.
        settings.audioInput = !options.audio_device->empty();
        settings.audioInputDeviceSIOUID = *options.audio_device;
    }
    if (options.all_channels) settings.allChannels = true;
    if (options.mute) settings.muteSound = true;
}

}  // namespace screenfeed
