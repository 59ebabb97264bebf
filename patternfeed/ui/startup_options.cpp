/*
 * Turns the command line into StartupOptions and builds the help text, both from the one table in
 * options(). An entry of that table pairs an option's name with a function that checks the value
 * text, stores the result in StartupOptions and returns whether the text was accepted.
 * parseStartupOptions hands the table to the shared parser, and startupUsage walks the same table,
 * so an option added there is also listed.
 */
#include "ui/startup_options.h"

#include <array>
#include <string_view>

#include "common/command_line.h"

namespace patternfeed {
namespace {

using common::listOf;
using common::lookUp;
using common::NamedValue;

// The numbers are positions in the rate pop-up, not rates: "29.97" stores 2. Reordering the pop-up
// means renumbering here.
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
// Text and stored number differ here, which is easy to miss: "8" stores item 4, not 8.
constexpr std::array<NamedValue, 6> kChannels = {{{"0", 0}, {"1", 1}, {"2", 2}, {"4", 3}, {"8", 4}, {"16", 5}}};
constexpr std::array<NamedValue, 6> kLevels = {{{"0", 0}, {"-6", 1}, {"-12", 2}, {"-20", 3}, {"-24", 4}, {"-40", 5}}};
// These start at 1, unlike the pop-up tables above, to match the values documented for
// colour_choice.
constexpr std::array<NamedValue, 3> kColours = {{{"sdr", 1}, {"hlg", 2}, {"pq", 3}}};
// The negative numbers are markers, not still-pattern indices; patternFor turns them into their
// own kinds.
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
// Uses the same limit as the check in patternFor, so the text shown and the range accepted stay
// equal. It is built during static initialisation, so options() must not be called from another
// file's static initialiser.
const std::string kPatternValues = listOf(kPatterns) + "|animation=1.." + std::to_string(kAnimationKinds);

// Tries the animation prefix first, because those values have no entry in kPatterns. "animation=3"
// gives Animation with index 3, while 0 and 11 are refused; "ramp" gives Still with index 1, and
// "hdr" gives HdrTest with index 0.
std::optional<PatternChoice> patternFor(std::string_view text) {
    if (text.starts_with(kAnimationPrefix)) {
        const auto kind = common::wholeNumber(text.substr(kAnimationPrefix.size()));
        if (!kind || *kind < 1 || *kind > kAnimationKinds) return std::nullopt;
        return PatternChoice{PatternChoice::Kind::Animation, *kind};
    }
    const auto item = lookUp(kPatterns, text);
    if (!item) return std::nullopt;
    // The markers must be caught before the last return, or -1 would go out as a still-pattern
    // index.
    if (*item == -1) return PatternChoice{PatternChoice::Kind::HdrTest, 0};
    if (*item == -2) return PatternChoice{PatternChoice::Kind::UhdTest, 0};
    return PatternChoice{PatternChoice::Kind::Still, *item};
}

// An option: its name, the values it accepts (empty for a switch; shown when a value is wrong),
// what --help says of a switch, and where the choice goes.
using Option = common::CommandOption<StartupOptions>;

template <std::size_t N>
Option itemOption(std::string_view name, const std::array<NamedValue, N>& values,
                  std::optional<int> StartupOptions::*field) {
    // The function keeps a reference to the value table, so the table must outlive the option; the
    // constants above do, a temporary would not.
    return {name, listOf(values), {}, [&values, field](std::string_view text, StartupOptions& options) {
                const auto item = lookUp(values, text);
                // An unknown text leaves the field as it was.
                if (item) options.*field = item;
                return item.has_value();
            }};
}

const std::vector<Option>& options() {
    // Built on the first call and shared afterwards. The switch functions return true because the
    // result means "accepted": for --no-window the assignment yields false, hence the negation.
    static const std::vector<Option> table = {
        {"--no-window", "", "run without a window; the readings are printed as they are taken",
         [](std::string_view, StartupOptions& options) { return !(options.window = false); }},
        {"--pattern", kPatternValues, {},
         [](std::string_view text, StartupOptions& options) {
             // Assigned before the test, so a refused value also clears an earlier pattern.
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
        {"--ptz", "", "emulate a PTZ camera (receivers offer camera control)",
         [](std::string_view, StartupOptions& options) { return options.ptz = true; }},
    };
    return table;
}

}  // namespace

ParsedOptions parseStartupOptions(const std::vector<std::string>& arguments) {
    ParsedOptions parsed;
    parsed.error = common::parseCommandLine<StartupOptions>("patternfeed", arguments, options(), parsed.options);
    return parsed;
}

std::string startupUsage() {
    std::string usage =
        "usage: patternfeed [--no-window] [OPTIONS]\n"
        "\n"
        "Sends test pictures, a test sound and sample metadata as the RVX source \"Patternfeed\".\n"
        "The options make the first choices as if they were made in the window.\n"
        "\n";
    for (const Option& option : options()) {
        std::string line = "  " + std::string(option.name) + (option.value_text.empty() ? "" : " VALUE");
        // Pads to column 23, where the text of the hand-written --help line also begins. resize
        // would also cut a longer line; "  --channels VALUE" takes 18 characters, so the present
        // names fit.
        line.resize(23, ' ');
        usage += line + (option.value_text.empty() ? std::string(option.help) : option.value_text) + "\n";
    }
    // --help has no entry in the table, so its line is added here.
    usage +=
        "  --help               show this text\n"
        "\n"
        "A wrong option or value ends the program with status 2.\n";
    return usage;
}

}  // namespace patternfeed
