// Recording and stills in the running monitor: Feedviewer on a private X server receives
// `patternfeed --no-window` and records it with --record to each container, read back by ffprobe;
// a recording cut short by a killed sender is still playable; the record button and the Capture
// menu's stills work as a user works them, through the keyboard and the save dialog.
#include <gtest/gtest.h>
#include <png.h>

#include <csignal>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/rvx_command.h"
#include "monitor_fixture.h"
#include "recording_probe.h"
#include "virtual_display.h"

namespace {

using namespace feedviewer;
namespace fs = std::filesystem;

constexpr int kGenerous_ms = 60'000;

class RecordingWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(display.name().empty()) << "Xvfb did not start"; }

    std::unique_ptr<rvx::test::ChildProcess> startPatternfeed(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {rvx::test::buildPath("bin/patternfeed"), "--no-window", "--pattern", "bars",
                                         "--audio", "tone", "--level", "-20"};
        argv.insert(argv.end(), options.begin(), options.end());
        return std::make_unique<rvx::test::ChildProcess>(argv, folders.environment());
    }

    std::unique_ptr<rvx::test::ChildProcess> startMonitor(const std::vector<std::string>& options) {
        std::vector<std::string> env = folders.environment();
        env.insert(env.end(), {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb", "RVX_AUDIO_BACKEND=dummy"});
        std::vector<std::string> argv = {rvx::test::buildPath("bin/feedviewer")};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(rvxCommandForSource(localSourceName("Patternfeed")));
        return std::make_unique<rvx::test::ChildProcess>(argv, env);
    }

    void type(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {"/usr/bin/xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        rvx::test::ChildProcess xdotool(argv, {"DISPLAY=" + display.name()});
        EXPECT_EQ(xdotool.wait(30'000), 0) << xdotool.output();
    }

    // Whether a top-level window of the display has this title, waiting up to 30 s for it.
    bool windowTitled(const std::string& title) const {
        return waitFor(
            [&] {
                rvx::test::ChildProcess search({"/usr/bin/xdotool", "search", "--name", "^" + title + "$"},
                                               {"DISPLAY=" + display.name()});
                return search.wait(30'000) == 0;
            },
            30'000);
    }

    // A shortcut typed into the monitor's window. This display has no window manager, so the
    // window is given the keyboard first, as a click on it would.
    void typeShortcut(const std::string& keys) const {
        type({"search", "--onlyvisible", "--name", "^(Feedviewer.*|RECORDING|Pellor RVX Recorder)$", "windowfocus", "--sync"});
        type({"key", keys});
    }

    // The save dialog that opens for `keys`, confirmed with `path` typed over its name.
    void saveThroughDialog(const std::string& keys, const std::string& path) {
        typeShortcut(keys);
        ASSERT_TRUE(windowTitled(keys == "ctrl+shift+p" ? "Save Picture as PNG" : "Save Raw UYVY Frame"));
        type({"key", "ctrl+a"});
        type({"type", "--delay", "20", path});
        type({"key", "Return"});
    }

    void expectCleanEnd(rvx::test::ChildProcess& monitor) const {
        monitor.signal(SIGTERM);
        EXPECT_EQ(monitor.wait(kGenerous_ms), 0) << monitor.output();
    }

    VirtualDisplay display;
    PrivateFolders folders;
};

struct RecordedCase {
    const char* name;
    std::vector<std::string> patternfeed;  // picture size, rate, field format, channels
    const char* file;
    const char* videoCodec;
    int width, height;
    const char* frameRate;
    double rate;
    const char* fieldOrder;
    const char* audioCodec;
    int channels;
};

class RecordedFromTheCommandLine : public RecordingWindow, public ::testing::WithParamInterface<RecordedCase> {};

TEST_P(RecordedFromTheCommandLine, IsTheSourceAsFfprobeReadsIt) {
    const RecordedCase& c = GetParam();
    const std::string path = folders.root() + "/" + c.file;
    auto patternfeed = startPatternfeed(c.patternfeed);
    auto monitor = startMonitor({"--record", path, "--record-seconds", "3"});
    ASSERT_TRUE(monitor->waitForLine("recording started: " + path, kGenerous_ms)) << monitor->output();
    ASSERT_TRUE(monitor->waitForLine("recording ended: Recording complete", kGenerous_ms)) << monitor->output();

    const ProbedFile file = probeRecording(path);
    ASSERT_TRUE(file.readable) << file.error;
    ASSERT_NE(file.video(), nullptr);
    EXPECT_EQ(file.video()->codec, c.videoCodec);
    EXPECT_EQ(file.video()->width, c.width);
    EXPECT_EQ(file.video()->height, c.height);
    if (*c.frameRate != '\0') {
        EXPECT_EQ(file.video()->frameRate, c.frameRate);
    }
    EXPECT_EQ(file.video()->fieldOrder, c.fieldOrder);
    EXPECT_NEAR(file.duration, 3.0, 1.0 / c.rate) << "the file's length is the asked one within a frame";
    ASSERT_NE(file.audio(), nullptr);
    EXPECT_EQ(file.audio()->codec, c.audioCodec);
    EXPECT_EQ(file.audio()->channels, c.channels);
    EXPECT_EQ(file.audio()->sampleRate, 48000);
    expectCleanEnd(*monitor);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, RecordedFromTheCommandLine,
    ::testing::Values(
        RecordedCase{"mp4_720p2997",
                     {"--size", "720", "--rate", "29.97", "--format", "progressive", "--channels", "2"},
                     "take.mp4", "h264", 1280, 720, "30000/1001", 30000.0 / 1001, "progressive", "aac", 2},
        RecordedCase{"mov_1080i25",
                     {"--size", "1080", "--rate", "25", "--format", "interlaced", "--channels", "4"},
                     "take.mov", "prores", 1920, 1080, "25/1", 25.0, "tt", "pcm_s24le", 4},
        RecordedCase{"mkv_576p50",
                     {"--size", "576", "--rate", "50", "--format", "progressive", "--channels", "8"},
                     "take.mkv", "ffv1", 720, 576, "50/1", 50.0, "progressive", "pcm_s24le", 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordingWindow, ARecordingCutShortByAKilledSenderIsPlayable) {
    const std::string path = folders.root() + "/cut.mp4";
    auto patternfeed = startPatternfeed({"--size", "720", "--rate", "25", "--format", "progressive"});
    auto monitor = startMonitor({"--record", path});
    ASSERT_TRUE(monitor->waitForLine("recording started: " + path, kGenerous_ms)) << monitor->output();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    patternfeed->signal(SIGKILL);
    ASSERT_TRUE(monitor->waitForLine("recording ended: ", kGenerous_ms)) << monitor->output();
    EXPECT_EQ(monitor->output().find("Recording failed"), std::string::npos) << monitor->output();

    // The recorder says how many pictures it wrote; all of them decode, however many a busy machine let it take.
    std::smatch written;
    const std::string output = monitor->output();
    ASSERT_TRUE(std::regex_search(output, written, std::regex(R"(recording ended: [^\n]*, (\d+) frames)"))) << output;
    const int frames = std::stoi(written[1]);
    EXPECT_GT(frames, 0);
    const ProbedFile file = probeRecording(path);
    ASSERT_TRUE(file.readable) << file.error;
    EXPECT_GT(file.duration, 1.0);
    EXPECT_EQ(decodedFrameCount(path), frames) << "the file decodes to its end";
    expectCleanEnd(*monitor);
}

TEST_F(RecordingWindow, TheRecordButtonAndTheStillsWorkFromTheWindow) {
    auto patternfeed = startPatternfeed({"--size", "720", "--rate", "25", "--format", "progressive"});
    auto monitor = startMonitor({});
    ASSERT_TRUE(monitor->waitForLine("AUDIO STREAM = ", kGenerous_ms)) << monitor->output();
    fs::create_directories(folders.home() + "/Desktop");

    // The record button's key: the title says so while it records to the still folder's
    // Untitled.mp4; pressed again, the file is finished and the title changes as it ends.
    typeShortcut("ctrl+shift+r");
    ASSERT_TRUE(monitor->waitForLine("recording started: " + folders.home() + "/Desktop/Untitled.mp4", kGenerous_ms))
        << monitor->output();
    EXPECT_TRUE(windowTitled("RECORDING"));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    typeShortcut("ctrl+shift+r");
    ASSERT_TRUE(monitor->waitForLine("recording ended: Recording stopped", kGenerous_ms)) << monitor->output();
    EXPECT_TRUE(windowTitled("Pellor RVX Recorder"));
    const ProbedFile first = probeRecording(folders.home() + "/Desktop/Untitled.mp4");
    EXPECT_TRUE(first.readable) << first.error;

    // A second take keeps the first.
    typeShortcut("ctrl+shift+r");
    ASSERT_TRUE(monitor->waitForLine("recording started: " + folders.home() + "/Desktop/Untitled 2.mp4", kGenerous_ms))
        << monitor->output();
    typeShortcut("ctrl+shift+r");
    ASSERT_TRUE(monitor->waitForLine("Untitled 2.mp4 (", kGenerous_ms)) << monitor->output();

    // Stills of the 1280 x 720 UYVY picture: a PNG at its size, and a raw frame of its bytes
    // whose dialog offers the name with the size.
    const std::string png = folders.root() + "/still.png";
    saveThroughDialog("ctrl+shift+p", png);
    ASSERT_TRUE(monitor->waitForLine("still saved: " + png + " (1280x720 UYVY)", kGenerous_ms)) << monitor->output();
    std::FILE* file = std::fopen(png.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char header[24] = {};
    ASSERT_EQ(std::fread(header, 1, sizeof header, file), sizeof header);
    std::fclose(file);
    EXPECT_EQ(png_sig_cmp(header, 0, 8), 0);
    EXPECT_EQ((header[16] << 24 | header[17] << 16 | header[18] << 8 | header[19]), 1280);
    EXPECT_EQ((header[20] << 24 | header[21] << 16 | header[22] << 8 | header[23]), 720);

    typeShortcut("ctrl+shift+u");
    ASSERT_TRUE(windowTitled("Save Raw UYVY Frame")) << monitor->output();
    type({"key", "Return"});  // the offered name
    const std::string raw = folders.home() + "/Desktop/MyFile_1280x720.UYVY";
    ASSERT_TRUE(monitor->waitForLine("raw frame saved: " + raw, kGenerous_ms)) << monitor->output();
    EXPECT_EQ(fs::file_size(raw), 1280u * 720u * 2u);
    expectCleanEnd(*monitor);
}

}  // namespace
