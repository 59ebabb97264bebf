// `patternfeed --no-window` as a real process, received by rvxprobe recv in another: the start-up
// choices reach the stream, the bars arrive byte for byte, and the readings come on standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

#include "patternfeed_process.h"

namespace patternfeed_test {
namespace {

TEST(Headless, SendsTheBarsAsChosenOnTheCommandLine) {
    IsolatedRvxHome home;
    auto program = startPatternfeed(home, {"--no-window", "--pattern", "bars", "--format", "progressive", "--rate",
                                           "50", "--channels", "4", "--color", "pq"});
    ASSERT_TRUE(program->waitForLine("RVXlib_send_create created : " + std::string(kSourceName), 60'000))
        << program->output();
    const std::string frame_file = home.file("frame.uyvy");
    // A restart (format, channels) and the reloads may still be under way: wait for the final stream.
    std::optional<nlohmann::json> reception;
    for (int attempt = 0; attempt < 10; ++attempt) {
        reception = receive(home, {"--save-frame", frame_file});
        if (reception && (*reception)["audio_channels"] == 4 && (*reception)["frame_format"] == 1) break;
    }
    ASSERT_TRUE(reception) << program->output();
    const nlohmann::json& r = *reception;
    EXPECT_EQ(r["width"], 1920);
    EXPECT_EQ(r["height"], 1080);
    EXPECT_EQ(r["fourcc"], "UYVY");
    EXPECT_EQ(r["frame_format"], 1);
    EXPECT_EQ(r["frame_rate_n"], 60000);
    EXPECT_EQ(r["frame_rate_d"], 1200);
    EXPECT_EQ(r["audio_channels"], 4);
    EXPECT_EQ(r["audio_sample_rate"], 48000);
    EXPECT_NE(r["video_metadata"].get<std::string>().find("bt_2100_pq"), std::string::npos);

    const auto frame = readFile(frame_file);
    const auto bars = readFile(rvx::test::buildPath("resources/patternfeed/bars.yuv"));
    ASSERT_EQ(bars.size(), 1920u * 1080u * 2u);
    ASSERT_EQ(frame.size(), bars.size());
    EXPECT_TRUE(frame == bars) << "the received picture is not the bars";
}

TEST(Headless, ScalesAndEmulatesACamera) {
    IsolatedRvxHome home;
    auto program = startPatternfeed(home, {"--no-window", "--pattern", "ramp", "--size", "720", "--rate", "25",
                                           "--channels", "1", "--ptz"});
    ASSERT_TRUE(program->waitForLine("RVXlib_send_create created", 60'000)) << program->output();
    std::optional<nlohmann::json> reception;
    for (int attempt = 0; attempt < 10; ++attempt) {
        reception = receive(home, {});
        if (reception && (*reception)["audio_channels"] == 1) break;
    }
    ASSERT_TRUE(reception) << program->output();
    const nlohmann::json& r = *reception;
    EXPECT_EQ(r["width"], 1280);
    EXPECT_EQ(r["height"], 720);
    EXPECT_EQ(r["frame_format"], 0);
    EXPECT_EQ(r["frame_rate_n"], 30000);
    EXPECT_EQ(r["frame_rate_d"], 1200);
    EXPECT_EQ(r["audio_channels"], 1);
    EXPECT_TRUE(r["ptz_supported"].get<bool>());
    EXPECT_EQ(r["web_control"], "https://www.example.org/rvx/patternfeed/camera");
}

// The pictures that do not come from the still buttons: each in its own format and size.
TEST(Headless, HdrAndUhdTestPictures) {
    struct Case {
        std::string pattern;
        int width, height;
        std::string fourcc;
        int frame_format;
    };
    for (const Case& c : {Case{"hdr", 1920, 1080, "P216", 0}, Case{"uhd", 3840, 2160, "BGRA", 1}}) {
        IsolatedRvxHome home;
        auto program = startPatternfeed(home, {"--no-window", "--pattern", c.pattern});
        ASSERT_TRUE(program->waitForLine("RVXlib_send_create created", 60'000)) << program->output();
        std::optional<nlohmann::json> reception;
        for (int attempt = 0; attempt < 10; ++attempt) {
            reception = receive(home, {"--format", "best"}, 2);
            if (reception && (*reception)["fourcc"] == c.fourcc) break;
        }
        ASSERT_TRUE(reception) << program->output();
        EXPECT_EQ((*reception)["fourcc"], c.fourcc) << c.pattern;
        EXPECT_EQ((*reception)["width"], c.width) << c.pattern;
        EXPECT_EQ((*reception)["height"], c.height) << c.pattern;
        EXPECT_EQ((*reception)["frame_format"], c.frame_format) << c.pattern;
    }
}

TEST(Headless, PrintsTheReadingsAsTheyAreTaken) {
    IsolatedRvxHome home;
    auto program = startPatternfeed(home, {"--no-window", "--rate", "25"});
    ASSERT_TRUE(program->waitForLine("RVXlib_send_create created", 60'000)) << program->output();
    ASSERT_TRUE(receive(home, {}, 4));
    ASSERT_TRUE(program->waitForLine("Connections: 0 connections", 60'000)) << program->output();

    const std::string output = program->output();
    const std::regex frame_rate(R"(Frame rate: (\d+\.\d\d) FPS\n)");
    const std::regex data_rate(R"(Data rate: (\d+\.\d\d) MBits/Sec\n)");
    std::vector<double> rates;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), frame_rate); it != std::sregex_iterator(); ++it)
        rates.push_back(std::stod((*it)[1]));
    ASSERT_GE(rates.size(), 3u) << output;
    // Once a second at 25 frames a second; a loaded machine may stretch one reading, not all.
    std::sort(rates.begin(), rates.end());
    EXPECT_NEAR(rates[rates.size() / 2], 25.0, 2.5) << output;
    EXPECT_TRUE(std::regex_search(output, data_rate)) << output;
    // The receiver was counted while it was there.
    EXPECT_NE(output.find("Connections: 1 connections\n"), std::string::npos) << output;
}

// Started by a path whose "[*...*]" asks for a suffix that would make the name longer than the
// SDK announces: the suffix is cut at a character boundary, and the name printed as created is
// the one receivers find.
TEST(Headless, ASuffixTooLongIsCutToTheNameThatIsAnnounced) {
    IsolatedRvxHome home;
    const std::string machine(201, 'M');
    std::ofstream(home.file("home/.rvx/rvx-config.v1.json")) << R"({"rvx": {"machinename": ")" << machine << R"("}})";
    const std::string e_acute = "\xC3\xA9";
    const std::string link = home.file("patternfeed[* Studio " + repeated(e_acute, 30) + "*]");
    std::filesystem::create_symlink(rvx::test::buildPath("bin/patternfeed"), link);
    auto program = startPatternfeed(home, {"--no-window"}, {}, link);
    const std::string announced = machine + " (Patternfeed Studio " + repeated(e_acute, 13) + ")";
    ASSERT_TRUE(program->waitForLine("RVXlib_send_create created : " + announced, 60'000)) << program->output();
    EXPECT_NE(program->output().find("patternfeed: The name suffix was cut from 68 to 34 bytes"), std::string::npos)
        << program->output();
    const auto reception = receive(home, {}, 2, announced);
    ASSERT_TRUE(reception) << program->output();
    EXPECT_GT((*reception)["video_frames"].get<int>(), 0);
    // Only that name was ever reported as created.
    const std::string output = program->output();
    EXPECT_EQ(output.find("created"), output.rfind("created")) << output;
}

TEST(Headless, EndsCleanlyOnTerminate) {
    IsolatedRvxHome home;
    auto program = startPatternfeed(home, {"--no-window"});
    ASSERT_TRUE(program->waitForLine("RVXlib_send_create created", 60'000)) << program->output();
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(60'000), 0) << program->output();
}

}  // namespace
}  // namespace patternfeed_test
