// rvxprobe as real processes: two programs on this machine find each other with no configuration
// and exchange pictures, sound, metadata, tally and camera capabilities.
#include "child_process.h"
#include "sdk_fixture.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace rvx::test {
namespace {

// Runs rvxprobe as child processes and judges it by exit status, printed text and saved files. A
// typical test starts a sender that stays up for the whole test, waits for its "sending" line so
// that the source exists, and then calls run() for a receiver that ends by itself. run() builds
// the command line with probe() and returns the status and the output, which the tests parse as
// the receiver's JSON result or search for messages. Starting a receiver before that line would
// make the result depend on timing.
class ProbeProcessTest : public SdkTest {
protected:
    static std::vector<std::string> probe(std::vector<std::string> args) {
        args.insert(args.begin(), buildPath("bin/rvxprobe"));
        return args;
    }

    // Runs to the end; the exit status and standard output (and error, when merged).
    static std::pair<int, std::string> run(std::vector<std::string> args, bool merge_stderr = false) {
        std::vector<std::string> argv = probe(std::move(args));
        // Merging needs a shell for the redirection. Each argument is put in single quotes so that
        // one with spaces, such as "nobody is called this", stays whole; an argument must
        // therefore not contain a single quote itself.
        if (merge_stderr) {
            std::string command;
            for (const auto& a : argv) command += "'" + a + "' ";
            argv = {"/bin/sh", "-c", command + "2>&1"};
        }
        ChildProcess child(argv);
        const auto status = child.wait(60000);
        // A child with no exit status after 60 seconds gives -1, which matches none of the
        // statuses the tests expect.
        return {status.value_or(-1), child.output()};
    }
};

TEST_F(ProbeProcessTest, SenderAndReceiverProcessesExchangeEverything) {
    ChildProcess sender(probe({"send", "Probe Source", "--size", "320x180", "--rate", "25/1", "--capabilities",
                               "<rvx_capabilities krv_ptz=\"true\" web_control=\"http://camera/\"/>",
                               "--frame-metadata", "<frame/>", "--metadata", "<down/>"}));
    ASSERT_TRUE(sender.waitForLine("sending TESTHOST (Probe Source) at", 20000)) << sender.output();

    const auto [list_status, listed] = run({"list", "--seconds", "1"});
    EXPECT_EQ(list_status, 0);
    // The port after the colon differs from run to run, so the match stops before it.
    EXPECT_NE(listed.find("TESTHOST (Probe Source)\t127.0.0.1:"), std::string::npos) << listed;

    // Two seconds of frames, however long a loaded machine takes to connect.
    const auto [status, out] = run({"recv", "probe source", "--frames", "50", "--seconds", "50", "--send-metadata",
                                    "<up/>", "--tally", "program"});
    // Stops here on failure, because the output might then not be JSON, and parse throws on bad
    // text.
    ASSERT_EQ(status, 0) << out;
    const auto result = nlohmann::json::parse(out);
    EXPECT_EQ(result["source"], "TESTHOST (Probe Source)");
    // The 50 frames asked for last two seconds at 25 a second, but more than 10 is enough, so a
    // slow machine that drops frames still passes.
    EXPECT_GT(result["video_frames"].get<int>(), 10);
    EXPECT_GT(result["fps"].get<double>(), 10.0);
    EXPECT_EQ(result["width"], 320);
    EXPECT_EQ(result["height"], 180);
    EXPECT_EQ(result["fourcc"], "UYVY");
    EXPECT_EQ(result["frame_format"], 1);
    EXPECT_EQ(result["frame_rate_n"], 25);
    EXPECT_EQ(result["frame_rate_d"], 1);
    EXPECT_NEAR(result["aspect"].get<double>(), 16.0 / 9.0, 1e-4);
    EXPECT_TRUE(result["timecode_first"].is_number());
    EXPECT_EQ(result["video_metadata"], "<frame/>");
    EXPECT_GT(result["audio_frames"].get<int>(), 10);
    EXPECT_EQ(result["audio_channels"], 2);
    EXPECT_EQ(result["audio_sample_rate"], 48000);
    // 960 samples at 48000 a second are 20 ms of sound, half of a 25 Hz picture's 40 ms, so sound
    // frames are not cut to the picture rate.
    EXPECT_EQ(result["audio_samples"], 960);
    EXPECT_NEAR(result["audio_peak"].get<double>(), 0.1, 0.001);               // -20 dBFS sine
    EXPECT_NEAR(result["audio_rms"].get<double>(), 0.1 / std::sqrt(2.0), 0.002);
    // The result lists several metadata texts, so the sender's own may stand anywhere among them.
    EXPECT_NE(std::find(result["metadata"].begin(), result["metadata"].end(), "<down/>"), result["metadata"].end());
    EXPECT_GE(result["status_changes"].get<int>(), 1);
    EXPECT_EQ(result["ptz_supported"], true);
    EXPECT_EQ(result["web_control"], "http://camera/");

    EXPECT_TRUE(sender.waitForLine("tally program=1 preview=0", 20000)) << sender.output();
    // The receiver has gone: the combined tally drops.
    EXPECT_TRUE(sender.waitForLine("tally program=0 preview=0", 20000)) << sender.output();
    // The upstream text reaches the sender by another path than the tally, so its line may come
    // before or after the tally lines.
    const std::string upstream = "Received meta-data : <up/>";
    EXPECT_TRUE(sender.output().find(upstream) != std::string::npos || sender.waitForLine(upstream, 20000))
        << sender.output();
}

TEST_F(ProbeProcessTest, SavedFramesHoldTheConvertedPixels) {
    ChildProcess sender(probe({"send", "stills", "--size", "64x32", "--fourcc", "P216", "--rate", "50/1"}));
    ASSERT_TRUE(sender.waitForLine("sending", 20000));
    const std::string path = (root_ / "frame.raw").string();
    // Sizes follow from the bytes per pixel: BGRA takes 4, giving 8192 bytes; UYVY takes 2, giving
    // 4096; P216 has 16-bit samples and takes 4 again. "best" must keep the sender's P216.
    const struct {
        const char* format;
        const char* fourcc;
        std::size_t bytes;
    } cases[] = {{"bgra", "BGRA", 64 * 32 * 4}, {"uyvy-bgra", "UYVY", 64 * 32 * 2}, {"best", "P216", 64 * 32 * 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto [status, out] = run({"recv", "stills", "--frames", "2", "--format", c.format, "--save-frame", path});
        ASSERT_EQ(status, 0) << out;
        EXPECT_EQ(nlohmann::json::parse(out)["fourcc"], c.fourcc);
        // All cases write to the same path, and neighbouring sizes differ, so a file left over
        // from the case before, or one not shortened from 8192 to 4096 bytes, fails here.
        EXPECT_EQ(std::filesystem::file_size(path), c.bytes);
    }
}

TEST_F(ProbeProcessTest, FieldsAndLowBandwidthFromTheCommandLine) {
    ChildProcess sender(probe({"send", "interlaced", "--size", "1280x720", "--fields", "--rate", "25/1"}));
    ASSERT_TRUE(sender.waitForLine("sending", 20000));
    const auto [woven_status, woven] = run({"recv", "interlaced", "--frames", "3"});
    ASSERT_EQ(woven_status, 0) << woven;
    // Without --fields both fields arrive woven into one picture, hence format 0 at the full 720
    // lines.
    EXPECT_EQ(nlohmann::json::parse(woven)["frame_format"], 0);
    EXPECT_EQ(nlohmann::json::parse(woven)["height"], 720);
    const auto [fields_status, fields] = run({"recv", "interlaced", "--frames", "3", "--fields", "--low-bandwidth"});
    ASSERT_EQ(fields_status, 0) << fields;
    const auto result = nlohmann::json::parse(fields);
    // With --fields the format must be 2 or more, apart from the woven 0 and the progressive 1.
    // The width limit of 640, half of what is sent, shows that --low-bandwidth took effect in the
    // same run.
    EXPECT_GE(result["frame_format"].get<int>(), 2);
    EXPECT_LE(result["width"].get<int>(), 640);
}

TEST_F(ProbeProcessTest, MistakesPrintOneLineAndExitNonZero) {
    // Status 2 marks a mistake in the command line itself, and status 1 a valid command that
    // failed when run, here a search that found no source.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"recv", "nobody is called this", "--seconds", "1"}, 1, "rvxprobe: no source named"},
        {{"recv"}, 2, "rvxprobe: expected 1 argument"},
        {{"send", "x", "--size", "wide"}, 2, "rvxprobe: bad --size"},
        {{"list", "--frobnicate"}, 2, "rvxprobe: unknown option --frobnicate"},
        {{"dance"}, 2, "rvxprobe: unknown command dance"},
        {{"bench", "--codec", "magic"}, 2, "rvxprobe: bad option value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto [status, out] = run(c.args, true);
        EXPECT_EQ(status, c.status);
        // rfind from position 0 can only match at the very start, so nothing may be printed before
        // the message.
        EXPECT_EQ(out.rfind(c.message, 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    // Run without merging, so the help text must come on standard output.
    const auto [help_status, help] = run({"--help"});
    EXPECT_EQ(help_status, 0);
    EXPECT_NE(help.find("rvxprobe COMMAND"), std::string::npos);
}

}  // namespace
}  // namespace rvx::test
