// The command line: every accepted value lands on the control item the window would use, and a
// wrong option or value is one line and exit status 2 from the real program.
#include <gtest/gtest.h>

#include "patternfeed_process.h"
#include "ui/startup_options.h"

namespace patternfeed_test {
namespace {

using patternfeed::ParsedOptions;
using patternfeed::parseStartupOptions;
using patternfeed::PatternChoice;
using patternfeed::StartupOptions;

// Ties a command line to the one field it should set. The pointer to member lets a single loop
// check fields of different options, so a new value needs only a new row.
struct ItemCase {
    std::vector<std::string> arguments;
    std::optional<int> StartupOptions::*field;
    int item;
};

// Items are positions counted from 0, except that the colour choices start at 1. The rows mix both
// spellings, "--rate 25" and "--rate=29.97". A level such as "-6" begins with a dash, yet must be
// read as the value of the --level before it and not as an option of its own.
TEST(StartupOptions, ValuesSelectTheItemsOfTheirPopUps) {
    const std::vector<ItemCase> cases = {
        {{"--rate", "1"}, &StartupOptions::frame_rate_item, 0},
        {{"--rate", "25"}, &StartupOptions::frame_rate_item, 1},
        {{"--rate=29.97"}, &StartupOptions::frame_rate_item, 2},
        {{"--rate", "30"}, &StartupOptions::frame_rate_item, 3},
        {{"--rate", "50"}, &StartupOptions::frame_rate_item, 4},
        {{"--rate", "59.94"}, &StartupOptions::frame_rate_item, 5},
        {{"--rate", "60"}, &StartupOptions::frame_rate_item, 6},
        {{"--rate", "benchmark"}, &StartupOptions::frame_rate_item, 7},
        {{"--rate", "26at25"}, &StartupOptions::frame_rate_item, 8},
        {{"--size", "2160"}, &StartupOptions::image_size_item, 0},
        {{"--size", "1080"}, &StartupOptions::image_size_item, 1},
        {{"--size", "720"}, &StartupOptions::image_size_item, 2},
        {{"--size", "576"}, &StartupOptions::image_size_item, 3},
        {{"--size=486"}, &StartupOptions::image_size_item, 4},
        {{"--format", "interlaced"}, &StartupOptions::frame_format_item, 0},
        {{"--format", "progressive"}, &StartupOptions::frame_format_item, 1},
        {{"--format", "fields"}, &StartupOptions::frame_format_item, 2},
        {{"--audio", "tone"}, &StartupOptions::audio_type_item, 0},
        {{"--audio", "noise"}, &StartupOptions::audio_type_item, 1},
        {{"--channels", "0"}, &StartupOptions::channel_item, 0},
        {{"--channels", "1"}, &StartupOptions::channel_item, 1},
        {{"--channels", "2"}, &StartupOptions::channel_item, 2},
        {{"--channels", "4"}, &StartupOptions::channel_item, 3},
        {{"--channels", "8"}, &StartupOptions::channel_item, 4},
        {{"--channels", "16"}, &StartupOptions::channel_item, 5},
        {{"--level", "0"}, &StartupOptions::level_item, 0},
        {{"--level", "-6"}, &StartupOptions::level_item, 1},
        {{"--level", "-12"}, &StartupOptions::level_item, 2},
        {{"--level", "-20"}, &StartupOptions::level_item, 3},
        {{"--level", "-24"}, &StartupOptions::level_item, 4},
        {{"--level=-40"}, &StartupOptions::level_item, 5},
        {{"--color", "sdr"}, &StartupOptions::colour_choice, 1},
        {{"--color", "hlg"}, &StartupOptions::colour_choice, 2},
        {{"--color", "pq"}, &StartupOptions::colour_choice, 3},
    };
    for (const ItemCase& c : cases) {
        const ParsedOptions parsed = parseStartupOptions(c.arguments);
        EXPECT_EQ(parsed.error, "") << c.arguments[0];
        // An empty optional never equals an int, so an option that was silently ignored fails here
        // even where the expected item is 0.
        EXPECT_EQ(parsed.options.*c.field, c.item) << c.arguments[0] << " " << c.arguments.back();
    }
}

TEST(StartupOptions, PatternsAndSwitches) {
    // The kind has to be checked along with the index, as "bars", "hdr" and "uhd" all have index
    // 0. Still pictures count from 0, while an animation keeps the number typed: "animation=10"
    // gives 10.
    struct PatternCase {
        std::string value;
        PatternChoice::Kind kind;
        int index;
    };
    const std::vector<PatternCase> cases = {
        {"bars", PatternChoice::Kind::Still, 0},          {"ramp", PatternChoice::Kind::Still, 1},
        {"red", PatternChoice::Kind::Still, 2},           {"resolution", PatternChoice::Kind::Still, 3},
        {"testcard", PatternChoice::Kind::Still, 4},      {"testcard2", PatternChoice::Kind::Still, 5},
        {"hdr", PatternChoice::Kind::HdrTest, 0},         {"uhd", PatternChoice::Kind::UhdTest, 0},
        {"animation=1", PatternChoice::Kind::Animation, 1}, {"animation=10", PatternChoice::Kind::Animation, 10},
    };
    for (const PatternCase& c : cases) {
        const ParsedOptions parsed = parseStartupOptions({"--pattern", c.value});
        ASSERT_EQ(parsed.error, "") << c.value;
        // Stops the test before the lines below reach through an empty optional.
        ASSERT_TRUE(parsed.options.pattern) << c.value;
        EXPECT_EQ(parsed.options.pattern->kind, c.kind) << c.value;
        EXPECT_EQ(parsed.options.pattern->index, c.index) << c.value;
    }

    const ParsedOptions none = parseStartupOptions({});
    EXPECT_TRUE(none.options.window);
    EXPECT_FALSE(none.options.ptz);
    // This tests for unset, not for zero: an optional that holds item 0 still counts as true. An
    // option that was not given must therefore stay empty rather than fall back to the first item.
    EXPECT_FALSE(none.options.pattern || none.options.frame_rate_item || none.options.channel_item);

    // The switches come first on purpose of the check: --ptz takes no value, so it must not
    // swallow the --rate that follows it.
    const ParsedOptions switches = parseStartupOptions({"--no-window", "--ptz", "--rate", "60", "--size", "720"});
    EXPECT_EQ(switches.error, "");
    EXPECT_FALSE(switches.options.window);
    EXPECT_TRUE(switches.options.ptz);
    EXPECT_EQ(switches.options.frame_rate_item, 6);
    EXPECT_EQ(switches.options.image_size_item, 2);
}

struct BadCase {
    std::vector<std::string> arguments;
    std::string named;  // what the one line must name
};

// The animation rows sit just outside the accepted 1 to 10, or have text after the number. A lone
// "--rate" lacks its value, and "bars" is a valid pattern but stands without --pattern. The
// program test below picks rows by position, so a row inserted near the top changes which ones it
// runs.
const std::vector<BadCase> kBadCases = {
    {{"--rate", "24"}, "--rate"},          {{"--size", "1081"}, "--size"},
    {{"--format", "psf"}, "--format"},     {{"--audio", "sweep"}, "--audio"},
    {{"--channels", "3"}, "--channels"},   {{"--level", "-3"}, "--level"},
    {{"--color", "hdr10"}, "--color"},     {{"--pattern", "zoneplate"}, "--pattern"},
    {{"--pattern", "animation=0"}, "--pattern"}, {{"--pattern", "animation=11"}, "--pattern"},
    {{"--pattern", "animation=2x"}, "--pattern"}, {{"--rate"}, "--rate"},
    {{"--frobnicate"}, "--frobnicate"},    {{"bars"}, "bars"},
    {{"--ptz=yes"}, "--ptz takes no value"},
};

TEST(StartupOptions, WrongOptionsAndValuesAreNamed) {
    for (const BadCase& c : kBadCases) {
        const ParsedOptions parsed = parseStartupOptions(c.arguments);
        // Most rows ask only that the option be named, leaving the wording free; the --ptz row
        // also fixes the phrase "takes no value".
        EXPECT_NE(parsed.error.find(c.named), std::string::npos) << parsed.error;
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
        // With a separate value, the error must quote that too: "--rate 24" has to mention both
        // "--rate" and "24". Rows of one argument have nothing more to quote.
        if (c.arguments.size() > 1) {
            EXPECT_NE(parsed.error.find(c.arguments[1]), std::string::npos) << parsed.error;
        }
    }
}

// Carries the parser's errors through to the real program, with a home of its own.
TEST(StartupOptions, TheProgramEndsWithStatusTwoAndOneLine) {
    IsolatedRvxHome home;
    // Three rows stand for the rest, as each starts a process: a wrong rate, an unknown pattern
    // and an unknown option.
    for (const BadCase& c : {kBadCases[0], kBadCases[7], kBadCases[12]}) {
        auto program = startPatternfeed(home, c.arguments);
        // The output is judged only after the program has ended, as a line still to come would
        // make the count below wrong.
        ASSERT_EQ(program->wait(60'000), 2) << program->output();
        const std::string& output = program->output();
        // The parsed error holds no line break itself, so the single one counted here ends the
        // line. Any further line of output fails the test.
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        EXPECT_NE(output.find(c.named), std::string::npos) << output;
    }
}

// Help is a success, so the status is 0 and not 2. The list below is kept by hand: a new option is
// not checked until it is added. Only the presence of each text counts, not its order or wording.
TEST(StartupOptions, HelpListsEveryOption) {
    IsolatedRvxHome home;
    auto program = startPatternfeed(home, {"--help"});
    ASSERT_EQ(program->wait(60'000), 0);
    for (const char* option : {"--no-window", "--pattern", "--rate", "--size", "--format", "--audio", "--channels",
                               "--level", "--color", "--ptz", "animation=", "26at25", "versionCheckURL"})
        EXPECT_NE(program->output().find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace patternfeed_test
