#include "ui/startup_options.h"

#include <array>
#include <charconv>
#include <functional>
#include <string_view>

namespace patternfeed {
namespace {

// A value of an option and the pop-up item (or choice) it stands for.
struct NamedValue {
    std::string_view text;
    int item;
};

template <std::size_t N>
std::optional<int> lookUp(const std::array<NamedValue, N>& values, std::string_view text) {
    for (const NamedValue& value : values)
        if (value.text == text) return value.item;
    return std::nullopt;
}

template <std::size_t N>
std::string listOf(const std::array<NamedValue, N>& values) {
    std::string list;
    for (const NamedValue& value : values) {
        if (!list.empty()) list += '|';
        list += value.text;
    }
    return list;
}

constexpr std::array<NamedValue, 9> kRates = {{{"1", 0},
                                                {"25", 1},
                                                {"29.97", 2},
                                                {"30", 3},
                                                {"50", 4},
                                                {"59.94", 5},
                                                {"60", 6},
                                                {"benchmark", 7},
                                                {"26at25", 8}}};
constexpr std::array<NamedValue, 5> kSizes = {{{"2160", 0}, {"1080", 1}, {"720", 2}, {"576", 3}, {"486", 4}}};
constexpr std::array<NamedValue, 3> kFormats = {{{"interlaced", 0}, {"progressive", 1}, {"fields", 2}}};
constexpr std::array<NamedValue, 2> kAudioTypes = {{{"tone", 0}, {"noise", 1}}};
constexpr std::array<NamedValue, 6> kChannels = {{{"0", 0}, {"1", 1}, {"2", 2}, {"4", 3}, {"8", 4}, {"16", 5}}};
constexpr std::array<NamedValue, 6> kLevels = {{{"0", 0}, {"-6", 1}, {"-12", 2}, {"-20", 3}, {"-24", 4}, {"-40", 5}}};
constexpr std::array<NamedValue, 3> kColours = {{{"sdr", 1}, {"hlg", 2}, {"pq", 3}}};
constexpr std::array<NamedValue, 8> kPatterns = {{{"bars", 0},
                                                  {"ramp", 1},
                                                  {"red", 2},
                                                  {"resolution", 3},
                                                  {"testcard", 4},
                                                  {"testcard2", 5},
                                                  {"hdr", -1},
                                                  {"uhd", -2}}};
constexpr int kAnimationKinds = 10;
constexpr std::string_view kAnimationPrefix = "animation=";
const std::string kPatternValues = listOf(kPatterns) + "|animation=1.." + std::to_string(kAnimationKinds);

std::optional<PatternChoice> patternFor(std::string_view text) {
    if (text.starts_with(kAnimationPrefix)) {
        const std::string_view number = text.substr(kAnimationPrefix.size());
        int kind = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), kind);
        if (error != std::errc() || end != number.data() + number.size() || kind < 1 || kind > kAnimationKinds)
            return std::nullopt;
        return PatternChoice{PatternChoice::Kind::Animation, kind};
    }
    const auto item = lookUp(kPatterns, text);
    if (!item) return std::nullopt;
    if (*item == -1) return PatternChoice{PatternChoice::Kind::HdrTest, 0};
    if (*item == -2) return PatternChoice{PatternChoice::Kind::UhdTest, 0};
    return PatternChoice{PatternChoice::Kind::Still, *item};
}

// An option that takes a value: its name, the values it accepts and where the choice goes.
struct ValueOption {
    std::string_view name;
    std::string accepted;  // shown when a value is wrong
    std::function<bool(std::string_view, StartupOptions&)> apply;
};

template <std::size_t N>
ValueOption itemOption(std::string_view name, const std::array<NamedValue, N>& values,
                       std::optional<int> StartupOptions::*field) {
    return {name, listOf(values), [&values, field](std::string_view text, StartupOptions& options) {
                const auto item = lookUp(values, text);
                if (item) options.*field = item;
                return item.has_value();
            }};
}

const std::vector<ValueOption>& valueOptions() {
    static const std::vector<ValueOption> options = {
        {"--pattern", kPatternValues,
         [](std::string_view text, StartupOptions& options) {
             options.pattern = patternFor(text);
             return options.pattern.has_value();
         }},
        itemOption("--rate", kRates, &StartupOptions::frame_rate_item),
        itemOption("--size", kSizes, &StartupOptions::image_size_item),
        itemOption("--format", kFormats, &StartupOptions::frame_format_item),
        itemOption("--audio", kAudioTypes, &StartupOptions::audio_type_item),
        itemOption("--channels", kChannels, &StartupOptions::channel_item),
        itemOption("--level", kLevels, &StartupOptions::level_item),
        itemOption("--color", kColours, &StartupOptions::colour_choice),
    };
    return options;
}

}  // namespace

ParsedOptions parseStartupOptions(const std::vector<std::string>& arguments) {
    ParsedOptions parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        if (argument == "--no-window") {
            parsed.options.window = false;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            parsed.options.help = true;
            continue;
        }
        if (argument == "--ptz") {
            parsed.options.ptz = true;
            continue;
        }
        std::string_view name = argument;
        std::optional<std::string_view> value;
        if (const auto equals = argument.find('='); argument.starts_with("--") && equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const ValueOption* option = nullptr;
        for (const ValueOption& candidate : valueOptions())
            if (candidate.name == name) option = &candidate;
        if (!option) {
            parsed.error = "patternfeed: unknown option " + std::string(argument) + " (see --help)";
            return parsed;
        }
        if (!value) {
            if (i + 1 >= arguments.size()) {
                parsed.error = "patternfeed: " + std::string(name) + " needs a value: " + option->accepted;
                return parsed;
            }
            value = arguments[++i];
        }
        if (!option->apply(*value, parsed.options)) {
            parsed.error = "patternfeed: " + std::string(name) + " takes " + option->accepted + ", not \"" +
                           std::string(*value) + "\"";
            return parsed;
        }
    }
    return parsed;
}

std::string startupUsage() {
    std::string usage =
        "usage: patternfeed [--no-window] [OPTIONS]\n"
        "\n"
        "Sends test pictures, a test sound and sample metadata as the RVX source \"Patternfeed\".\n"
        "The options make the first choices as if they were made in the window.\n"
        "\n"
        "  --no-window          run without a window; the readings are printed as they are taken\n";
    for (const ValueOption& option : valueOptions()) {
        std::string line = "  " + std::string(option.name) + " VALUE";
        line.resize(23, ' ');
        usage += line + option.accepted + "\n";
    }
    usage +=
        "  --ptz                emulate a PTZ camera (receivers offer camera control)\n"
        "  --help               show this text\n"
        "\n"
        "A wrong option or value ends the program with status 2.\n";
    return usage;
}

}  // namespace patternfeed
