// Whole captures on libsoundio's dummy backend: a real input stream on the device's clock, its
// frames reaching the sink through the ring buffer and the capture thread. Waits are generous and
// nothing is judged by elapsed time.
#include "core/audio/audio_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "output_tap.h"
#include "recording_sink.h"

namespace {

using screenfeed::AudioCapture;
using screenfeed::test::OutputTap;
using screenfeed::test::printedWhile;
using screenfeed::test::RecordingSink;
using screenfeed::test::SentFrame;
using namespace std::chrono_literals;

// Polls on the calling thread, every 5 ms for up to 20 s. The condition is tested before the
// deadline, so one that already holds returns without sleeping, and false means the time ran out.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Holds the capture thread inside a send until released.
class Gate {
public:
    // Runs on the capture thread. entered_ is set and announced before the wait, so
    // waitUntilEntered() succeeds even if it is called later. Waiting on changed_ releases mutex_,
    // which lets open() in. open_ is not reset, so sends after the release pass straight through.
    void pass() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    bool waitUntilEntered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [this] { return entered_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// The variable is set before the test body and cleared after it, so a test may overwrite it
// without affecting the next. The sink belongs to the fixture and therefore outlives an
// AudioCapture made inside a test body.
class AudioCaptureTest : public testing::Test {
protected:
    void SetUp() override { setenv("RVX_AUDIO_BACKEND", "dummy", 1); }
    void TearDown() override { unsetenv("RVX_AUDIO_BACKEND"); }

    RecordingSink sink;
};

// The stride is in bytes and has to be a whole number of 4-byte floats, since RecordingSink
// divides by the sample size to split the planes.
void expectShape(const SentFrame& frame, int channels, int rate) {
    EXPECT_EQ(frame.channel_count, channels);
    EXPECT_EQ(frame.sample_rate, rate);
    EXPECT_GT(frame.channel_stride_bytes, 0);
    EXPECT_EQ(frame.channel_stride_bytes % 4, 0);
    EXPECT_EQ(static_cast<int>(frame.planes.size()), channels);
}

TEST_F(AudioCaptureTest, StereoDeviceSendsTwoChannelsAtFortyEightKilohertz) {
    AudioCapture capture(sink);
    // Reading this flag also clears it: false before a capture, true once after the count has
    // become 2, then false again with no further change.
    EXPECT_FALSE(capture.takeChannelCountChanged());
    capture.start("dummy-in", false);
    ASSERT_TRUE(sink.waitForFrames(3));
    EXPECT_TRUE(capture.captureRunning());
    EXPECT_EQ(capture.channelCount(), 2);
    EXPECT_TRUE(capture.takeChannelCountChanged());
    EXPECT_FALSE(capture.takeChannelCountChanged());
    for (const SentFrame& frame : sink.frames()) expectShape(frame, 2, 48000);

    capture.stop();
    // stop() only asks the loop to end. The count is taken after captureRunning() turns false,
    // otherwise a last send still under way could raise it and fail the comparison below.
    ASSERT_TRUE(eventually([&] { return !capture.captureRunning(); }));
    const std::size_t sent = sink.frames().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sink.frames().size(), sent) << "a stopped capture sent on";
}

TEST_F(AudioCaptureTest, AllChannelsOpensTheWidestLayoutAndSendsEveryChannel) {
    AudioCapture capture(sink);
    const std::string printed = printedWhile(STDOUT_FILENO, [&] {
        capture.start("dummy-in", true);
        // The result is left to the ASSERT_GE below, because an ASSERT in here would leave only
        // the lambda and not the test.
        sink.waitForFrames(2);
    });
    ASSERT_GE(sink.frames().size(), 2u);
    // The dummy device offers every built-in layout; the widest have eight channels.
    EXPECT_NE(printed.find("Device Dummy Input Device has 26 layouts\n"), std::string::npos) << printed;
    EXPECT_EQ(capture.channelCount(), 8);
    for (const SentFrame& frame : sink.frames()) expectShape(frame, 8, 48000);
}

TEST_F(AudioCaptureTest, AnAbsentOrEmptyDeviceIdCapturesTheDefaultInput) {
    for (const char* id : {"usb-mixer-that-was-unplugged", ""}) {
        // A fresh sink for each id, so a frame can only come from that id's capture. It is
        // declared before the capture and so is destroyed after it.
        RecordingSink default_sink;
        AudioCapture capture(default_sink);
        const std::string complaint = printedWhile(STDERR_FILENO, [&] {
            capture.start(id, false);
            default_sink.waitForFrames(1);
        });
        ASSERT_FALSE(default_sink.frames().empty()) << "id \"" << id << "\"";
        EXPECT_NE(complaint.find("Device: Dummy Input Device\n"), std::string::npos) << complaint;
        EXPECT_NE(complaint.find("Stereo 48000Hz float 32-bit LE interleaved\n"), std::string::npos) << complaint;
    }
}

TEST_F(AudioCaptureTest, MuteKeepsSendingSilenceOfTheCapturedShape) {
    AudioCapture capture(sink);
    // Muted before the start, so the very first frame already has to be silent, and on all eight
    // planes.
    capture.setMuteSound(true);
    capture.start("dummy-in", true);
    ASSERT_TRUE(sink.waitForFrames(3));
    for (const SentFrame& frame : sink.frames()) {
        expectShape(frame, 8, 48000);
        for (const auto& plane : frame.planes) {
            EXPECT_EQ(plane, std::vector<float>(plane.size(), 0.0f));
        }
    }
    EXPECT_EQ(capture.peakLevel(), 0.0f);
    EXPECT_EQ(capture.updateMetering(), 0.0);
}

// The first capture is blocked inside a send, then stopped and restarted with all channels. The
// second start has to report that it is waiting and may send only once the gate opens, so channel
// counts tell the two captures apart: 2 for the first, 8 for the second.
TEST_F(AudioCaptureTest, ARestartWaitsForTheCaptureBeforeItToEnd) {
    Gate gate;
    sink.setDuringSend([&gate] { gate.pass(); });
    AudioCapture capture(sink);
    capture.start("dummy-in", false);
    ASSERT_TRUE(gate.waitUntilEntered());  // the first capture is now held inside a send

    std::string printed;
    std::size_t sent_while_held = 0;
    {
        // In place before the second start, so that its waiting message cannot be printed ahead of
        // the redirect.
        OutputTap out(STDOUT_FILENO);
        capture.stop();
        capture.start("dummy-in", true);
        out.waitFor("waiting for audio");
        printed = out.text();
        // The held send is not counted here, since RecordingSink records a frame only after the
        // gate's pass() returns. A value above 0 would therefore be another send.
        sent_while_held = sink.frames().size();
        EXPECT_TRUE(capture.captureRunning());  // still the first capture's loop
        gate.open();
        // The held send is one of the three, so this waits for frames that follow it.
        sink.waitForFrames(3);
    }
    EXPECT_NE(printed.find("waiting for audio\n"), std::string::npos) << printed;
    EXPECT_EQ(sent_while_held, 0u) << "the second capture sent before the first had ended";
    const auto frames = sink.frames();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames.front().channel_count, 2);  // the first capture's held send
    EXPECT_EQ(frames.back().channel_count, 8);   // the second capture, with all channels
    EXPECT_EQ(capture.channelCount(), 8);
    EXPECT_FALSE(sink.sawOverlappingSends());
}

// The stop comes straight after the start, with no wait for a frame, so it can arrive before the
// stream is open. It must still cancel that start.
TEST_F(AudioCaptureTest, AStopWhileOpeningIsNotLost) {
    AudioCapture capture(sink);
    capture.start("dummy-in", false);
    capture.stop();
    // There is no event to wait for when nothing should happen, so this gives a capture that
    // missed the stop time to show itself.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(capture.captureRunning());
    EXPECT_TRUE(sink.frames().empty());
}

TEST_F(AudioCaptureTest, EndingTheOwnerEndsItsCapture) {
    {
        AudioCapture capture(sink);
        capture.start("dummy-in", false);
        // A restart directly before the destructor, so that ending the owner also has to cover a
        // capture that was replaced.
        capture.start("dummy-in", true);
        ASSERT_TRUE(sink.waitForFrames(1));
    }
    // Counted after the destructor has run; a thread that outlived its owner would add frames
    // during the sleep.
    const std::size_t sent = sink.frames().size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sink.frames().size(), sent);
}

TEST_F(AudioCaptureTest, ABackendThatFailsLeavesCaptureIdleForALaterStart) {
    AudioCapture capture(sink);
    setenv("RVX_AUDIO_BACKEND", "loudspeaker", 1);
    std::string complaint;
    {
        OutputTap err(STDERR_FILENO);
        capture.start("dummy-in", false);
        // The message can come from the capture thread after start() has returned, so the text is
        // awaited instead of read at once.
        err.waitFor("error connecting: ");
        complaint = err.text();
    }
    EXPECT_NE(complaint.find("error connecting: "), std::string::npos) << complaint;
    EXPECT_FALSE(capture.captureRunning());

    // The same AudioCapture is used again: the backend name is read anew at this start, and the
    // earlier failure must not block it.
    setenv("RVX_AUDIO_BACKEND", "dummy", 1);
    capture.start("dummy-in", false);
    EXPECT_TRUE(sink.waitForFrames(1));
}

}  // namespace
