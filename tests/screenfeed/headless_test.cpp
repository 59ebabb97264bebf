// `screenfeed --no-window` as a real process capturing a private X server, received by rvxprobe
// recv in another: the area, size and rate chosen on the command line reach the stream with the
// colours of the windows under the area, an application named on it is sent whole, and the
// readings come on standard output.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "child_process.h"
#include "coloured_windows.h"
#include "rvx_environment.h"
#include "test_desktop.h"
#include "virtual_display.h"

namespace screenfeed_test {
namespace {

constexpr int kGenerousMs = 60'000;

// Runs the program on an X display and receives its stream, in a configuration of its own.
class HeadlessRun : public testing::Test {
protected:
    std::unique_ptr<rvx::test::ChildProcess> startScreenfeed(const std::string& display,
                                                             const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {rvx::test::buildPath("bin/screenfeed")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment = rvx_.environment();
        environment.push_back("DISPLAY=" + display);
        environment.push_back("RVX_AUDIO_BACKEND=dummy");
        return std::make_unique<rvx::test::ChildProcess>(argv, environment);
    }

    // The JSON line of rvxprobe recv once frames have come; the last picture saved in `frame_file`.
    std::optional<nlohmann::json> receive(const std::string& frame_file, double seconds = 2) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            rvx::test::ChildProcess probe({rvx::test::buildPath("bin/rvxprobe"), "recv", kScreenfeedSource, "--seconds",
                                           std::to_string(seconds), "--format", "best", "--save-frame", frame_file},
                                          rvx_.environment());
            if (!probe.wait(kGenerousMs)) return std::nullopt;
            std::istringstream lines(probe.output());
            for (std::string line; std::getline(lines, line);) {
                if (!line.starts_with("{")) continue;
                auto reception = nlohmann::json::parse(line, nullptr, false);
                if (!reception.is_discarded() && reception["video_frames"].get<int>() > 0) return reception;
            }
        }
        return std::nullopt;
    }

    std::vector<std::uint8_t> readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    IsolatedRvx rvx_;
};

// A bare X server with plain windows placed by the test.
class ScreenfeedHeadless : public HeadlessRun {
protected:
    void SetUp() override {
        ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
        ASSERT_TRUE(windows_.connected());
    }

    std::unique_ptr<rvx::test::ChildProcess> startScreenfeed(const std::vector<std::string>& arguments) {
        return HeadlessRun::startScreenfeed(display_.name(), arguments);
    }

    VirtualDisplay display_;
    ColouredWindows windows_{display_.name()};
};

// B, G, R, A of the pixel at (x, y) of a tightly packed BGRA picture.
std::array<int, 4> pixelAt(const std::vector<std::uint8_t>& picture, int width, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {picture[i], picture[i + 1], picture[i + 2], picture[i + 3]};
}

TEST_F(ScreenfeedHeadless, SendsTheAreaAtTheChosenRateWithItsColours) {
    // Red on the left half of the area, blue on the right; the area starts at (40, 30).
    windows_.add(0, 0, 200, 400, 0xff0000);
    windows_.add(200, 0, 400, 400, 0x0000ff);
    auto program = startScreenfeed({"--no-window", "--area", "320x180+40+30", "--rate", "25"});
    ASSERT_TRUE(program->waitForLine("RVXlib_send_create created : " + std::string(kScreenfeedSource), kGenerousMs))
        << program->output();
    const std::string frame_file = rvx_.file("frame.bgra");
    const auto reception = receive(frame_file, 3);
    ASSERT_TRUE(reception) << program->output();
    const nlohmann::json& r = *reception;
    EXPECT_EQ(r["width"], 320);
    EXPECT_EQ(r["height"], 180);
    EXPECT_EQ(r["fourcc"], "BGRA");
    EXPECT_EQ(r["frame_format"], 1);
    EXPECT_EQ(r["frame_rate_n"], 30000);
    EXPECT_EQ(r["frame_rate_d"], 1200);
    EXPECT_NEAR(r["aspect"].get<double>(), 320.0 / 180.0, 1e-4);
    EXPECT_GE(r["video_frames"].get<int>(), 25) << "about 25 frames a second for 3 s";

    const auto picture = readFile(frame_file);
    ASSERT_EQ(picture.size(), 320u * 180u * 4u);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{159, 179}, std::pair{80, 90}})
        EXPECT_EQ(pixelAt(picture, 320, x, y), (std::array<int, 4>{0, 0, 255, 255})) << x << "," << y;
    for (const auto& [x, y] : {std::pair{160, 0}, std::pair{319, 179}, std::pair{240, 90}})
        EXPECT_EQ(pixelAt(picture, 320, x, y), (std::array<int, 4>{255, 0, 0, 255})) << x << "," << y;

    // The readings, once a second, count the receiver while it was there.
    ASSERT_TRUE(program->waitForLine("Frame rate: ", kGenerousMs)) << program->output();
    EXPECT_NE(program->output().find(", connections 1,"), std::string::npos) << program->output();
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(kGenerousMs), 0) << program->output();
}

TEST_F(ScreenfeedHeadless, AFixedSizeAreaOfTheScreenIsSixteenByNineWithTheSoundOfAnInput) {
    windows_.add(0, 0, 1280, 1024, 0x00ff00);
    auto program = startScreenfeed(
        {"--no-window", "--size", "1280x720", "--rate", "60", "--mode", "live", "--audio", "dummy-in", "--mute"});
    ASSERT_TRUE(program->waitForLine("RVXlib_send_create created", kGenerousMs)) << program->output();
    const std::string frame_file = rvx_.file("frame.bgra");
    const auto reception = receive(frame_file);
    ASSERT_TRUE(reception) << program->output();
    EXPECT_EQ((*reception)["width"], 1280);
    EXPECT_EQ((*reception)["height"], 720);
    EXPECT_EQ((*reception)["frame_rate_n"], 60);
    EXPECT_EQ((*reception)["frame_rate_d"], 1);
    EXPECT_NEAR((*reception)["aspect"].get<double>(), 16.0 / 9.0, 1e-4);
    EXPECT_EQ((*reception)["audio_channels"], 2) << program->output();
    EXPECT_EQ((*reception)["audio_sample_rate"], 48000);
    EXPECT_EQ((*reception)["audio_peak"], 0.0) << "muted";
    const auto picture = readFile(frame_file);
    ASSERT_EQ(picture.size(), 1280u * 720u * 4u);
    EXPECT_EQ(pixelAt(picture, 1280, 640, 360), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST_F(ScreenfeedHeadless, BlackModeSendsZeroPixels) {
    windows_.add(0, 0, 1280, 1024, 0xffffff);
    auto program = startScreenfeed({"--no-window", "--area", "64x64+0+0", "--mode", "black"});
    ASSERT_TRUE(program->waitForLine("RVXlib_send_create created", kGenerousMs)) << program->output();
    const std::string frame_file = rvx_.file("frame.bgra");
    const auto reception = receive(frame_file);
    ASSERT_TRUE(reception) << program->output();
    EXPECT_EQ((*reception)["width"], 64) << "black at the size the area would have";
    const auto picture = readFile(frame_file);
    ASSERT_EQ(picture.size(), 64u * 64u * 4u);
    EXPECT_EQ(picture, std::vector<std::uint8_t>(picture.size(), 0));
}

TEST_F(ScreenfeedHeadless, AWrongValueIsOneLineAndStatusTwo) {
    auto program = startScreenfeed({"--no-window", "--rate", "24"});
    EXPECT_EQ(program->wait(kGenerousMs), 2);
    EXPECT_EQ(program->output(), "screenfeed: --rate takes 25|29.97|50|60, not \"24\"\n");
    auto help = startScreenfeed({"--help"});
    EXPECT_EQ(help->wait(kGenerousMs), 0);
    EXPECT_NE(help->output().find("--area WxH+X+Y"), std::string::npos);
}

// A desktop with a window manager, whose windows belong to applications.
class ScreenfeedHeadlessApplication : public HeadlessRun {
protected:
    void SetUp() override { ASSERT_TRUE(desktop_.ready()) << "no desktop with a window manager"; }

    screenfeed::test::TestDesktop desktop_{"1280x1024x24"};
    std::unique_ptr<rvx::test::ChildProcess> painter_ = desktop_.startOwnerProcess();
    std::unique_ptr<rvx::test::ChildProcess> cover_ = desktop_.startOwnerProcess();
};

TEST_F(ScreenfeedHeadlessApplication, SendsTheNamedApplicationsWindowWholeAlsoWhereItIsCovered) {
    ASSERT_NE(desktop_.openWindow({.x = 100, .y = 120, .width = 320, .height = 240, .rgb = 0x00ff00,
                                   .application = "Painter", .name = "canvas", .pid = painter_->pid()}),
              0u);
    // Another application's window over the right half of it.
    ASSERT_NE(desktop_.openWindow({.x = 260, .y = 60, .width = 400, .height = 400, .rgb = 0xff0000,
                                   .application = "Cover", .name = "cover", .pid = cover_->pid()}),
              0u);
    auto program = startScreenfeed(desktop_.display(), {"--no-window", "--app", "painter", "--rate", "25"});
    // The name is found in any case, and said before the sender starts.
    EXPECT_TRUE(program->waitForLine("Application: Painter", kGenerousMs)) << program->output();
    ASSERT_TRUE(program->waitForLine("RVXlib_send_create created", kGenerousMs)) << program->output();
    const std::string frame_file = rvx_.file("frame.bgra");
    const auto reception = receive(frame_file);
    ASSERT_TRUE(reception) << program->output();
    EXPECT_EQ((*reception)["width"], 320);
    EXPECT_EQ((*reception)["height"], 240);
    const auto picture = readFile(frame_file);
    ASSERT_EQ(picture.size(), 320u * 240u * 4u);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{100, 120}, std::pair{200, 10}, std::pair{319, 239}})
        EXPECT_EQ(pixelAt(picture, 320, x, y), (std::array<int, 4>{0, 255, 0, 255})) << x << "," << y;
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(kGenerousMs), 0) << program->output();
}

}  // namespace
}  // namespace screenfeed_test
