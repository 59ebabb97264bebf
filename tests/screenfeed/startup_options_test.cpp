// The command line: each option sets the field its control sets, and a wrong option or value is
// one line of error.
#include <gtest/gtest.h>

#include "ui/startup_options.h"

namespace screenfeed_test {
namespace {

using namespace screenfeed;

// Both spellings of a value are mixed in one command line, "--screen 2" and "--size=1280x720". The
// settings start from their own initial values, without setDefaultScreenSettings, and the fields
// whose options are absent here (--area, --app, --big-mouse) must come out false or 0.
TEST(ScreenfeedStartupOptions, EachOptionSetsItsField) {
    const ParsedOptions parsed =
        parseStartupOptions({"--no-window", "--screen", "2", "--size=1280x720", "--rate", "29.97", "--mouse",
                             "--mode", "black", "--audio", "alsa_input.loop", "--all-channels", "--mute"});
    ASSERT_EQ(parsed.error, "");
    ScreenSenderSettings settings;
    applyStartupOptions(parsed.options, settings);
    EXPECT_FALSE(parsed.options.window);
    // The option counts screens from one and the field from zero, so 2 becomes 1. This is why
    // --screen 0 is refused in the error cases below.
    EXPECT_EQ(settings.whichScreen, 1);
    EXPECT_EQ(settings.scalingMode, 2);
    // A rate fills two fields that must agree: 29.97 is second in 25|29.97|50|60, so its index is
    // 1, while its code is 3. The code cannot be worked out from the field beside it without a
    // table.
    EXPECT_EQ(settings.theFrameRateMode, 1);
    EXPECT_EQ(settings.frameRateCode, 3);
    EXPECT_TRUE(settings.showMouse);
    // --mouse alone must not enlarge the pointer, whereas --big-mouse, in the next test, turns
    // both fields on.
    EXPECT_FALSE(settings.bigMouse);
    EXPECT_EQ(settings.outputMode, kOutputBlack);
    EXPECT_EQ(settings.outputLiveMode, kOutputBlack) << "a chosen mode applies at once";
    EXPECT_TRUE(settings.audioInput);
    EXPECT_EQ(settings.audioInputDeviceSIOUID, "alsa_input.loop");
    EXPECT_TRUE(settings.allChannels);
    EXPECT_TRUE(settings.muteSound);
    EXPECT_FALSE(settings.cropWindow);
    EXPECT_EQ(settings.screenOrAppMode, 0);
}

TEST(ScreenfeedStartupOptions, AreaApplicationBigPointerAndNoAudio) {
    struct Case {
        std::vector<std::string> arguments;
        std::function<void(const ScreenSenderSettings&)> check;
    };
    const Case cases[] = {
        {{"--area", "640x360+100+50"},
         [](const ScreenSenderSettings& s) {
             EXPECT_TRUE(s.cropWindow);
             EXPECT_EQ(s.cropBoxLeft, 100);
             EXPECT_EQ(s.cropBoxTop, 410) << "the bottom edge, 50 + 360 below the top";
             EXPECT_EQ(s.cropBoxWidth, 640);
             EXPECT_EQ(s.cropBoxHeight, 360);
         }},
        {{"--area=20x10-1920+0"},
         [](const ScreenSenderSettings& s) {
             // The sign of X is also the separator, so 20x10-1920+0 is a 20 x 10 area whose left
             // edge lies 1920 left of the origin. Its bottom edge is 0 + 10 = 10.
             EXPECT_EQ(s.cropBoxLeft, -1920);
             EXPECT_EQ(s.cropBoxTop, 10);
         }},
        {{"--app", "XTerm", "--size", "1920x1080"},
         [](const ScreenSenderSettings& s) {
             EXPECT_EQ(s.screenOrAppMode, 1);
             EXPECT_EQ(s.appName, "XTerm");
             EXPECT_EQ(s.scalingMode, 1);
         }},
        {{"--big-mouse"},
         [](const ScreenSenderSettings& s) {
             EXPECT_TRUE(s.showMouse);
             EXPECT_TRUE(s.bigMouse);
         }},
        {{"--audio", "none"}, [](const ScreenSenderSettings& s) { EXPECT_FALSE(s.audioInput); }},
        {{"--rate", "25"}, [](const ScreenSenderSettings& s) { EXPECT_EQ(s.frameRateCode, 2); }},
        {{"--mode", "hold"}, [](const ScreenSenderSettings& s) { EXPECT_EQ(s.outputLiveMode, kOutputHold); }},
        {{}, [](const ScreenSenderSettings& s) {
             // With an empty command line the defaults must pass through applyStartupOptions
             // unchanged.
             EXPECT_EQ(s.frameRateCode, 7);
             EXPECT_EQ(s.outputLiveMode, kOutputLive);
         }},
    };
    for (const Case& c : cases) {
        const ParsedOptions parsed = parseStartupOptions(c.arguments);
        ASSERT_EQ(parsed.error, "") << testing::PrintToString(c.arguments);
        ScreenSenderSettings settings;
        // The defaults go in first and the options over them; in the other order the defaults
        // would overwrite what was chosen.
        setDefaultScreenSettings(settings);
        applyStartupOptions(parsed.options, settings);
        // The checks run inside a lambda, so the trace adds the arguments of the case to a failure
        // reported there.
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        c.check(settings);
    }
}

// The whole text is compared, so a changed wording or list of values in the parser has to be
// changed here too.
TEST(ScreenfeedStartupOptions, AWrongOptionOrValueIsOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // The cases keep near misses apart: a missing value ("needs a value") from an empty one
    // ("takes NAME, not"), and an unknown option from a flag given a value. They also fix the
    // limits: a width of 0 or 7681 is refused, and the names of modes are matched with their case.
    const Case cases[] = {
        {{"--colour"}, "screenfeed: unknown option --colour (see --help)"},
        {{"--rate", "30"}, "screenfeed: --rate takes 25|29.97|50|60, not \"30\""},
        {{"--size"}, "screenfeed: --size needs a value: native|1920x1080|1280x720"},
        {{"--screen", "0"}, "screenfeed: --screen takes N, not \"0\""},
        {{"--screen", "two"}, "screenfeed: --screen takes N, not \"two\""},
        {{"--area", "640x360"}, "screenfeed: --area takes WxH+X+Y, not \"640x360\""},
        {{"--area", "0x360+0+0"}, "screenfeed: --area takes WxH+X+Y, not \"0x360+0+0\""},
        {{"--area", "7681x100+0+0"}, "screenfeed: --area takes WxH+X+Y, not \"7681x100+0+0\""},
        {{"--mode", "Live"}, "screenfeed: --mode takes live|hold|black, not \"Live\""},
        {{"--mouse=yes"}, "screenfeed: --mouse takes no value"},
        {{"--app", ""}, "screenfeed: --app takes NAME, not \"\""},
        {{"--area", "10x10+0+0", "--app", "XTerm"},
         "screenfeed: --area and --app choose different things to capture; give one of them"},
    };
    for (const Case& c : cases) {
        const ParsedOptions parsed = parseStartupOptions(c.arguments);
        EXPECT_EQ(parsed.error, c.error) << testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
    }
}

TEST(ScreenfeedStartupOptions, HelpListsEveryOption) {
    EXPECT_TRUE(parseStartupOptions({"--help"}).options.help);
    const std::string usage = startupUsage();
    // These are substring searches, so each option must stand in the usage with its value pattern
    // after a single space. "--mouse" needs its own entry, since "--big-mouse" does not contain it
    // with two dashes.
    for (const char* option : {"--no-window", "--screen N", "--area WxH+X+Y", "--size native|1920x1080|1280x720",
                               "--app NAME", "--rate 25|29.97|50|60", "--mouse", "--big-mouse",
                               "--mode live|hold|black", "--audio DEVICE-ID|none", "--all-channels", "--mute", "--help"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace screenfeed_test
