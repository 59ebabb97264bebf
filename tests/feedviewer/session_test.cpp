// Receiver sessions against real sources on loopback: what a session receives and sends, the
// status of the source, and the start, switch and stop of sessions with one receive thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/Monitor.h"
#include "core/monitor_events.h"
#include "monitor_fixture.h"

namespace {

using namespace feedviewer;

// Drives a real Monitor from discovery through the choice of a source to the end of the session,
// and reads the outcome from the monitor's own fields, which its background threads fill. The
// fixture gives each test private folders, an event recorder and a monitor. Most tests start a
// source, call discover until its name is listed, call choose, and then poll with waitFor, because
// neither pictures nor status arrive within the call. Events come back through the recorder, whose
// counters are atomic and whose texts need its mutex. Sessions that use reconstruction also need a
// running DisplayTicks.
constexpr int kGenerous_ms = 30'000;

class RecordedEvents final : public MonitorEvents {
public:
    // As the window does on the main thread.
    void updateSources() override {
        monitor->rebuildSourceSelection();
        // Counted after the rebuild, so a test that sees the number rise knows that the list was
        // already rebuilt.
        ++rebuilds;
    }
    void setFrameRate(int) override {}
    void setTimeCode(const std::string& label) override {
        // The test thread reads this text while a session is still running, so writer and reader
        // both take the mutex.
        std::lock_guard lock(mutex);
        lastTimecode = label;
    }
    void showWebInterfaceSelector() override { ++webShown; }
    void hideWebInterfaceSelector() override { ++webHidden; }
    void hideSettingsButton() override {}
    void openPTZWindow() override { ++ptzOpened; }
    void showKVMIcon() override { ++kvmShown; }
    void appendToMetadataViewer(const std::string& line) override {
        std::lock_guard lock(mutex);
        // Lines are appended, so an element stays findable after later ones arrive. Nothing is
        // added between them: the newline that the test expects after <hello/> has to come from
        // the monitor.
        metadata += line;
    }
    void meterDrawing() override {}
    void disableRecording() override {}

    // Not owned. updateSources uses it without a null check, so it has to be set before the
    // monitor is given this object.
    Monitor* monitor = nullptr;
    // These only ever go up, so tests check them with a lower bound or against a number remembered
    // earlier.
    std::atomic<int> rebuilds{0}, webShown{0}, webHidden{0}, ptzOpened{0}, kvmShown{0};
    std::mutex mutex;
    // This text and the metadata below may be touched only with the mutex held.
    std::string lastTimecode;
    std::string metadata;
};

// The display link's part for the reconstruction path: a frame pick at every screen refresh.
class DisplayTicks {
public:
    // The thread starts during construction and holds a reference to the monitor, so this object
    // has to be stopped or destroyed first. As a local of a test body it is, since the fixture's
    // members outlive the body.
    explicit DisplayTicks(Monitor& monitor)
        : thread_([this, &monitor] {
              while (ticking_) {
                  monitor.pickReconstructedFrame();
                  // A pause of 16 ms gives at most about 62 picks a second, close to a 60 Hz
                  // screen.
                  std::this_thread::sleep_for(std::chrono::milliseconds(16));
              }
          }) {}
    // A failed ASSERT returns from the test early; destroying a std::thread that is still joinable
    // would then end the whole process.
    ~DisplayTicks() { stop(); }
    // May be called more than once: after the first join the thread is no longer joinable and the
    // second call does nothing. On return no pick is running any more.
    void stop() {
        ticking_ = false;
        if (thread_.joinable()) thread_.join();
    }

private:
    // Has to be declared before thread_: members are initialised in this order, and the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> ticking_{true};
    std::thread thread_;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        folders.useInThisProcess();
        // The pointer is set before the recorder is registered, so that no event can find it null.
        events.monitor = &monitor;
        monitor.setEvents(&events);
    }

    // Starts discovery once per test and waits until the source is listed.
    bool discover(const std::string& name) {
        // Only the first call starts discovery; later calls in the same test just wait for a
        // further name.
        if (!discoveryStarted) monitor.startDiscovery();
        discoveryStarted = true;
        // The lookup gives -1 for a missing name, so index 0 counts as found.
        if (waitFor([&] { return findSourceIndex(monitor.selection.list(), name) >= 0; }, kGenerous_ms)) return true;
        // After a timeout the names that were listed go into the message. The failure recorded
        // here does not end the test; callers that cannot go on wrap the call in ASSERT_TRUE.
        std::string listed;
        for (const SourceEntry& entry : monitor.selection.list()) listed += " [" + entry.name + "]";
        ADD_FAILURE() << name << " not among the sources listed:" << listed;
        return false;
    }

    // The name is set first because the switch is to connect to the source that is current by
    // then. The call does not wait for pictures, so callers poll for them.
    void choose(const std::string& name) {
        monitor.selection.setCurrentSourceName(name);
        monitor.sessionSwitch();
    }

    // Declared first and so destroyed last: the folders outlive the monitor and its threads.
    PrivateFolders folders;
    RecordedEvents events;
    Monitor monitor;  // a fresh engine for every test, ended before the events it reports to
    // Never cleared, not even when discovery is stopped, so a test that stops it has to call
    // startDiscovery itself before the next discover.
    bool discoveryStarted = false;
};

// Discovery is never started here, so the list is empty and the session has nothing to connect to.
// The thread has to end by itself, as no stop is requested.
TEST_F(SessionTest, WithoutAnyListTheReceiveThreadEndsAtOnce) {
    monitor.startReceiverSession();
    EXPECT_TRUE(waitFor([&] { return monitor.session.receiveThreadsRunning == 0; }, kGenerous_ms));
    EXPECT_EQ(monitor.session.receiverActive, 0);
    EXPECT_EQ(monitor.session.currentReceiver.load(), nullptr);
}

TEST_F(SessionTest, ReceivesPicturesSoundAndStatusAndIdentifiesItself) {
    const std::string channel = uniqueChannel("Session");
    // Each option is chosen to be recognised further down: the size and layout in the display
    // cache, the rate in the stream information, the capabilities in the events and the web
    // address, the metadata in the recorder.
    auto source = startTestSource(folders, channel,
                                  {"--size", "640x360", "--rate", "30/1", "--fourcc", "UYVY", "--capabilities",
                                   "<rvx_capabilities krv_ptz=\"true\" web_control=\"http://127.0.0.1:1/\"/>",
                                   "--metadata", "<hello/>"});
    const std::string name = localSourceName(channel);
    ASSERT_TRUE(discover(name));
    // Viewer and timecode display are switched on before the session starts, so that both are
    // already wanted when the first frames come in.
    monitor.reception.metadataViewerOpen = 1;
    monitor.reception.displayTimecodeOn = 1;
    // Program on and preview off is the reverse of the default settings, so the tally line found
    // at the source cannot stem from the defaults.
    monitor.settings.tallyProgram = 1;
    monitor.settings.tallyPreview = 0;
    choose(name);

    DisplayCache& cache = monitor.display;
    // A fatal check, since the values read below mean nothing until pictures of this source are in
    // the cache.
    ASSERT_TRUE(waitFor([&] { return cache.framesCached >= 3 && cache.cachedWidth == 640; }, kGenerous_ms));
    EXPECT_EQ(cache.cachedHeight, 360);
    EXPECT_EQ(cache.cachedLayout, kLayoutUYVY);
    EXPECT_EQ(cache.shapeCode, 177);
    const StreamInfo& info = monitor.stream;
    EXPECT_EQ(info.frameRateN, 30);
    EXPECT_EQ(info.frameRateD, 1);
    // Sound does not have to arrive with the first pictures, so it gets a wait of its own.
    EXPECT_TRUE(waitFor([&] { return info.audioChannelsSeen == 2; }, kGenerous_ms));

    // The status change tells what the source offers.
    EXPECT_TRUE(waitFor([&] { return events.ptzOpened > 0 && events.kvmShown > 0; }, kGenerous_ms));
    EXPECT_EQ(monitor.reception.webControlAddress(), "http://127.0.0.1:1/");
    EXPECT_EQ(monitor.reception.ptzSupported, 1);
    EXPECT_GE(events.webShown, 2);  // at session start and for the address
    EXPECT_TRUE(waitFor(
        [&] {
            std::lock_guard lock(events.mutex);
            // Only the length of the timecode is checked, as its value depends on the moment of
            // sending.
            return events.metadata.find("<hello/>\n") != std::string::npos && events.lastTimecode.size() == 11;
        },
        kGenerous_ms));

    // Upstream: the product element, the acceleration request, the tally and our own text.
    EXPECT_TRUE(source->waitForLine("rvx_product long_name=\"Feedviewer\"", kGenerous_ms)) << source->output();
    EXPECT_TRUE(source->waitForLine("<rvx_hwaccel enabled=\"true\"/>", kGenerous_ms)) << source->output();
    EXPECT_TRUE(monitor.sendMetadataToSource("<feedviewer_test/>"));
    EXPECT_TRUE(source->waitForLine("<feedviewer_test/>", kGenerous_ms)) << source->output();
    // Searched for without waiting: the tally has to be in the output by the time our own text,
    // sent later, has been seen there.
    EXPECT_NE(source->output().find("tally program=1 preview=0"), std::string::npos) << source->output();

    // The stop is a request; only after waitForSessionEnd can the fields below be read without
    // polling.
    monitor.stopReceiverSession();
    EXPECT_TRUE(monitor.waitForSessionEnd(10'000));
    EXPECT_EQ(monitor.session.currentReceiver.load(), nullptr);
    // With no receiver left, sending reports false instead of succeeding silently.
    EXPECT_FALSE(monitor.sendMetadataToSource("<after/>"));
    EXPECT_EQ(monitor.session.receiveThreadsRunning, 0);
}

TEST_F(SessionTest, ChoosingAnotherSourceRestartsWithExactlyOneReceiveThread) {
    const std::string first = uniqueChannel("First"), second = uniqueChannel("Second");
    // The two widths, 320 and 480, tell later which source a cached picture came from.
    auto sourceA = startTestSource(folders, first, {"--size", "320x180", "--rate", "25/1"});
    auto sourceB = startTestSource(folders, second, {"--size", "480x270", "--rate", "25/1"});
    ASSERT_TRUE(discover(localSourceName(first)));
    // Both sources are listed before the first session starts, so the switch does not have to wait
    // for discovery.
    ASSERT_TRUE(discover(localSourceName(second)));
    choose(localSourceName(first));
    ASSERT_TRUE(waitFor([&] { return monitor.display.cachedWidth == 320 && monitor.display.framesCached > 0; }, kGenerous_ms));

    std::atomic<bool> watching{true};
    std::atomic<int> mostThreads{0};
    // Started before the switch, so that its samples cover the whole change from the old session
    // to the new one.
    std::thread watcher([&] {
        while (watching) {
            // Load and store are separate steps, which is enough because no other thread writes
            // this maximum.
            mostThreads = std::max(mostThreads.load(), monitor.session.receiveThreadsRunning.load());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    choose(localSourceName(second));
    // Kept in a variable rather than asserted, because an early return here would destroy the
    // watcher while it is still joinable.
    const bool switched =
        waitFor([&] { return monitor.display.cachedWidth == 480 && monitor.display.framesCached > 0; }, kGenerous_ms);
    watching = false;
    watcher.join();
    EXPECT_TRUE(switched);
    // A 2 would mean that the old and the new receive thread overlapped; a 0 that the watcher saw
    // neither.
    EXPECT_EQ(mostThreads, 1);
    EXPECT_EQ(monitor.session.receiverActive, 1);
    EXPECT_TRUE(sourceB->waitForLine("rvx_product", kGenerous_ms));
}

// Every session of a run keeps its one connection: the second and third as the first, in each
// way of receiving (switching between them is what starts the later sessions).
TEST_F(SessionTest, ConsecutiveSessionsEachKeepTheirOneConnection) {
    const std::string channel = uniqueChannel("Again");
    auto source = startTestSource(folders, channel, {"--size", "1920x1080", "--rate", "25/1"});
    ASSERT_TRUE(discover(localSourceName(channel)));
    // The rows run in this order within one monitor. The last repeats the first, to show that a
    // plain session still works after the other ways.
    const struct {
        const char* name;
        int lowBandwidth, fields, lowLatency;
    } sessions[] = {{"full", 0, 0, 1}, {"low bandwidth", 1, 0, 1}, {"fields", 0, 1, 1}, {"reconstructed", 0, 0, 0},
                    {"full again", 0, 0, 1}};
    ::setenv("RVX_AUDIO_BACKEND", "dummy", 1);
    DisplayTicks displayTicks(monitor);
    testing::internal::CaptureStderr();
    for (const auto& way : sessions) {
        // Set while the previous session may still be running; the switch below starts the session
        // that is meant to use them.
        monitor.reception.lowBandwidthOn = way.lowBandwidth;
        monitor.reception.fieldsEnabled = way.fields;
        monitor.reception.lowLatencyOn = way.lowLatency;
        // Reconstruction is the opposite of low latency: the row with lowLatency 0 gives 1 - 0 =
        // 1, the others give 0.
        monitor.reception.reconstructionOn = 1 - way.lowLatency;
        // The first row finds no session and chooses the source. Later rows keep the current name
        // and only switch, then wait for the old session to end, as its active flag could
        // otherwise pass for the new one's.
        if (monitor.session.receiverActive != 0) {
            monitor.sessionSwitch();
            // The old session ends; the new one starts a second later.
            ASSERT_TRUE(waitFor([&] { return monitor.session.receiverActive == 0; }, kGenerous_ms)) << way.name;
        } else {
            choose(localSourceName(channel));
        }
        ASSERT_TRUE(waitFor([&] { return monitor.session.receiverActive == 1 && monitor.display.framesCached > 0; },
                            kGenerous_ms))
            << way.name;
        // A connection that drops does so about a second after it was made.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // Exactly one: 0 would be a dropped connection, 2 a second one beside the first.
        EXPECT_TRUE(monitor.withReceiver([](RVXlib_recv_instance_t receiver) {
            return RVXlib_recv_get_no_connections(receiver) == 1;
        })) << way.name;
    }
    // Sessions and ticks are ended before the capture is read, so that messages printed while
    // closing are searched too.
    monitor.endReceiverSessions();
    displayTicks.stop();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("closing the connection"), std::string::npos) << printed;
    EXPECT_EQ(source->output().find("closing the connection"), std::string::npos) << source->output();
}

// The end of the program while a switch is on its way: the old session closes and no new one
// starts behind it.
TEST_F(SessionTest, EndingTheSessionsCancelsARestartOnItsWay) {
    const std::string channel = uniqueChannel("Ending");
    auto source = startTestSource(folders, channel, {"--size", "320x180", "--rate", "25/1"});
    ASSERT_TRUE(discover(localSourceName(channel)));
    choose(localSourceName(channel));
    ASSERT_TRUE(waitFor([&] { return monitor.display.framesCached > 0; }, kGenerous_ms));
    monitor.sessionSwitch();
    // Called straight after the switch, without a wait, so that the restart is still on its way.
    // The thread count is checked without polling, so this call may return only after the receive
    // thread has ended.
    monitor.endReceiverSessions();
    EXPECT_EQ(monitor.session.receiveThreadsRunning, 0);
    // A restart would begin a second after the old session ended.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Checked again after the pause: a late restart would show up only now.
    EXPECT_EQ(monitor.session.receiveThreadsRunning, 0);
    EXPECT_EQ(monitor.session.receiverActive, 0);
    EXPECT_EQ(monitor.session.restartPending, 0);
}

// Stopped, the discovery thread ends and lists nothing more; started again, it lists again.
TEST_F(SessionTest, TheDiscoveryThreadEndsWhenStoppedAndListsAgainWhenStarted) {
    const std::string first = uniqueChannel("Before"), second = uniqueChannel("After");
    auto sourceA = startTestSource(folders, first, {"--size", "320x180", "--rate", "25/1"});
    ASSERT_TRUE(discover(localSourceName(first)));
    monitor.stopDiscovery();
    auto sourceB = startTestSource(folders, second, {"--size", "320x180", "--rate", "25/1"});
    // Once the second source is known to send, its absence from the list is due to the stopped
    // discovery and not to a slow start.
    ASSERT_TRUE(sourceB->waitForLine("sending", kGenerous_ms));
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_LT(findSourceIndex(monitor.selection.list(), localSourceName(second)), 0);
    // Remembered while discovery is stopped; the rise checked at the end then belongs to the
    // restarted thread.
    const int rebuilds = events.rebuilds;
    monitor.startDiscovery();
    EXPECT_TRUE(discover(localSourceName(second)));
    EXPECT_GT(events.rebuilds, rebuilds);
}

TEST_F(SessionTest, TheRememberedSourceLeavingStopsTheSessionAndItsReturnReconnects) {
    const std::string channel = uniqueChannel("Return");
    const std::string name = localSourceName(channel);
    auto source = startTestSource(folders, channel, {"--size", "320x180", "--rate", "25/1"});
    ASSERT_TRUE(discover(name));
    choose(name);
    ASSERT_TRUE(waitFor([&] { return monitor.display.framesCached > 0; }, kGenerous_ms));
    source.reset();  // the source leaves the network
    // Nobody calls stop here: the session has to end because the source is gone.
    EXPECT_TRUE(waitFor([&] { return monitor.session.receiverActive == 0; }, kGenerous_ms));
    // The request has to be withdrawn too, since a rebuild connects to a matching name only when
    // no session is requested.
    EXPECT_EQ(monitor.session.sessionRequested, 0);
    // The remembered name comes back: the monitor connects by itself.
    monitor.display.framesCached = 0;
    source = startTestSource(folders, channel, {"--size", "320x180", "--rate", "25/1"});
    // The frame count was set to zero above, so a positive value proves new pictures. No choose
    // was called in between.
    EXPECT_TRUE(waitFor([&] { return monitor.session.receiverActive == 1 && monitor.display.framesCached > 0; },
                        kGenerous_ms));
}

TEST_F(SessionTest, AnOpenMenuHoldsTheListStillUntilItCloses) {
    const std::string first = uniqueChannel("Held"), second = uniqueChannel("Late");
    auto sourceA = startTestSource(folders, first, {"--size", "320x180", "--rate", "25/1"});
    ASSERT_TRUE(discover(localSourceName(first)));
    // Opened after the first source is listed and before the second one starts, so only the second
    // is held back.
    monitor.selection.menuOpen = 1;
    auto sourceB = startTestSource(folders, second, {"--size", "320x180", "--rate", "25/1"});
    ASSERT_TRUE(sourceB->waitForLine("sending", kGenerous_ms));
    // Discovery would list it within a second or two; while the menu is open it does not.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_LT(findSourceIndex(monitor.selection.list(), localSourceName(second)), 0);
    EXPECT_EQ(monitor.selection.listBusy, 1);
    monitor.selection.menuOpen = 0;
    // The test asks for no rebuild; the list has to catch up by itself after the menu closes.
    EXPECT_TRUE(waitFor([&] { return findSourceIndex(monitor.selection.list(), localSourceName(second)) >= 0; },
                        kGenerous_ms));
}

TEST_F(SessionTest, WithoutLowLatencyTheReconstructorPlaysFourChannelsAndPicksFramesByTheAudioClock) {
    ::setenv("RVX_AUDIO_BACKEND", "dummy", 1);
    const std::string channel = uniqueChannel("Recon");
    // The source sends six channels. Below, audioChannelsSeen stays at 6 while audioChannels has
    // to settle at 4.
    auto source = startTestSource(folders, channel, {"--size", "320x180", "--rate", "25/1", "--channels", "6"});
    ASSERT_TRUE(discover(localSourceName(channel)));
    // Both flags are set before the source is chosen, so the first session already starts in this
    // mode.
    monitor.reception.lowLatencyOn = 0;
    monitor.reception.reconstructionOn = 1;
    DisplayTicks displayTicks(monitor);
    // The capture begins before the session, because the priming lines are printed as the sound
    // starts.
    testing::internal::CaptureStdout();
    choose(localSourceName(channel));
    // Both results are kept and checked after the capture is closed, so a failure cannot leave
    // stdout redirected.
    const bool pictures = waitFor([&] { return monitor.display.framesCached >= 30; }, kGenerous_ms);
    const bool fourChannels = waitFor([&] { return monitor.stream.audioChannels == 4; }, kGenerous_ms);
    monitor.stopReceiverSession();
    EXPECT_TRUE(monitor.waitForSessionEnd(10'000));
    displayTicks.stop();
    // Pushes out what still sits in the C output buffer before the captured text is fetched.
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(pictures);
    EXPECT_TRUE(fourChannels);
    EXPECT_EQ(monitor.stream.audioChannelsSeen, 6);
    EXPECT_NE(printed.find("RVXStreamReconstructorIncomingRVXAudio -PRIMING AUDIO START"), std::string::npos) << printed;
    std::size_t primed = 0;
    // Counts the line by searching on from one character past the last hit. The number must match
    // exactly, so one buffer too many fails as well.
    for (std::size_t at = printed.find("!!! AudioQueueEnqueueBuffer !!"); at != std::string::npos;
         at = printed.find("!!! AudioQueueEnqueueBuffer !!", at + 1))
        ++primed;
    EXPECT_EQ(primed, 6u) << printed;
}

TEST_F(SessionTest, WithLowLatencyAllChannelsArePlayed) {
    ::setenv("RVX_AUDIO_BACKEND", "dummy", 1);
    const std::string channel = uniqueChannel("Six");
    auto source = startTestSource(folders, channel, {"--size", "320x180", "--rate", "25/1", "--channels", "6"});
    ASSERT_TRUE(discover(localSourceName(channel)));
    // No receiving flag is set here, so the test relies on low latency being the default of a
    // fresh monitor.
    choose(localSourceName(channel));
    EXPECT_TRUE(waitFor([&] { return monitor.stream.audioChannelsSeen == 6 && monitor.stream.audioChannels == 6; },
                        kGenerous_ms));
}

}  // namespace
