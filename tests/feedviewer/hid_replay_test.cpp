// Recorded HID sessions: the file's format, its errors, and a replay delivering devices and
// reports on the thread that drains the poster, in order and at their times.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>

#include "core/hid/hid_device.h"
#include "core/hid/hid_replay.h"

namespace {

using namespace feedviewer;

// The text mixes device lines, whose settings are key=value pairs, with timed lines that name a
// declared device. Numbers may be decimal or 0x hexadecimal, and quotes keep a space inside a
// value. The # line and the blank line must add nothing, so the two counts below are exact.
TEST(HidReplayTest, ParsesDevicesReportsAndRemovals) {
    std::string error;
    const auto replay = parseHidReplay(
        "# a joystick and a 3D mouse\n"
        "device stick vendor=0x0079 product=6 usage_page=1 usage=4 manufacturer=\"Dragon Rise\" product=\"Generic USB\"\n"
        "device mouse vendor=0x046d product=0xc626 manufacturer=3Dconnexion numbered=yes\n"
        "\n"
        "0.0 stick 01 80 80 80 80\n"
        "0.25 mouse 03 01 00\n"
        "0.5 stick removed\n",
        error);
    ASSERT_TRUE(replay) << error;
    ASSERT_EQ(replay->devices.size(), 2u);
    EXPECT_EQ(replay->devices[0].info.manufacturer, "Dragon Rise");
    EXPECT_EQ(replay->devices[0].info.product, "Generic USB");
    EXPECT_EQ(replay->devices[0].info.vendorId, 0x79);
    EXPECT_EQ(replay->devices[0].info.productId, 6);
    EXPECT_EQ(replay->devices[0].info.usagePage, 1);
    EXPECT_EQ(replay->devices[1].info.productId, 0xc626);
    ASSERT_EQ(replay->events.size(), 3u);
    // Report bytes are hexadecimal without a prefix, and the leading 01 stays in front of the data
    // instead of being split off.
    EXPECT_EQ(replay->events[0].bytes, (std::vector<std::uint8_t>{1, 0x80, 0x80, 0x80, 0x80}));
    // An event names its device by index into `devices`; mouse is declared second, so it is 1.
    EXPECT_EQ(replay->events[1].device, 1u);
    EXPECT_DOUBLE_EQ(replay->events[1].at_s, 0.25);
    EXPECT_TRUE(replay->events[2].removal);
}

// The faults are an undeclared device, time running backwards (0.5 then 0.4), a value too large
// for a byte, text that is no number, times that are infinite or too large, an unknown setting, a
// device without a name and a report without bytes. Lines are counted from 1.
TEST(HidReplayTest, RejectsBrokenLinesWithTheirNumber) {
    const std::pair<const char*, const char*> cases[] = {
        {"0.1 ghost 01\n", "line 1"},
        {"device a\n0.5 a 01\n0.4 a 02\n", "line 3"},
        {"device a\n0.1 a 1ff\n", "line 2"},
        {"device a\n0.1 a zz\n", "line 2"},
        {"device a\nsoon a 01\n", "line 2"},
        {"device a\ninf a 01\n", "line 2"},
        {"device a\n0 a 01\n1e300 a removed\n", "line 3"},
        {"device a\n1000000.5 a 01\n", "line 2"},
        {"device a colour=blue\n", "line 1"},
        {"device\n", "line 1"},
        {"device a\n0.1 a\n", "line 2"},
    };
    for (const auto& [text, where] : cases) {
        std::string error;
        EXPECT_FALSE(parseHidReplay(text, error)) << text;
        // rfind with position 0 can match just at the start, so the message has to begin with the
        // line number.
        EXPECT_EQ(error.rfind(where, 0), 0u) << error;
    }
}

// A zero number in the filter sets no condition, while a non-zero one must be equal: product 0
// accepts 0xc626 but 0xc627 does not. The manufacturer is compared with regard to case.
TEST(HidDeviceTest, MatchingRules) {
    HidDeviceInfo device{"/dev/hidraw3", 0x46d, 0xc626, 1, 8, "3Dconnexion", "SpaceNavigator"};
    EXPECT_TRUE(hidDeviceMatches({}, device));
    EXPECT_TRUE(hidDeviceMatches({0, 0, 0, 0, "3Dconnexion"}, device));
    EXPECT_FALSE(hidDeviceMatches({0, 0, 0, 0, "3dconnexion"}, device));
    EXPECT_FALSE(hidDeviceMatches({1, 4, 0, 0, ""}, device)) << "not a joystick";
    EXPECT_TRUE(hidDeviceMatches({1, 8, 0x46d, 0, ""}, device));
    EXPECT_FALSE(hidDeviceMatches({1, 8, 0x46d, 0xc627, ""}, device));
}

// Work posted to "the main thread", run by the test when it drains the queue.
class PostedWork {
public:
    // The returned function keeps a pointer to this object, so the object must outlive whoever
    // holds the poster. It may be called from another thread, hence the lock.
    MainThreadPoster poster() {
        return [this](std::function<void()> work) {
            std::lock_guard lock(lock_);
            queue_.push_back(std::move(work));
            ready_.notify_all();
        };
    }
    // Runs posted work until `done` holds or the time-out passes.
    bool runUntil(const std::function<bool()>& done, int timeout_ms) {
        // One deadline covers the whole call. It ends the wait for an empty queue; work already
        // queued still runs after it has passed.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            std::unique_lock lock(lock_);
            if (!ready_.wait_until(lock, end, [this] { return !queue_.empty(); })) return false;
            auto work = std::move(queue_.front());
            queue_.pop_front();
            // The work runs without the lock, so the other thread can go on posting, and work that
            // itself posts does not block on the mutex.
            lock.unlock();
            work();
        }
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

// Writes all kinds of callback into one log, so their order relative to each other can be
// compared. It needs no lock as long as the callbacks arrive through PostedWork on the test's own
// thread.
struct Recorder final : HidListener {
    void deviceMatched(const HidDeviceInfo& device, std::size_t count) override {
        log.push_back("matched " + device.product + " " + std::to_string(count));
    }
    void deviceRemoved(const HidDeviceInfo& device) override { log.push_back("removed " + device.product); }
    void inputReport(int id, const std::uint8_t* bytes, std::size_t length) override {
        log.push_back("report " + std::to_string(id) + " " + std::to_string(length));
        times.push_back(std::chrono::steady_clock::now());
        (void)bytes;
    }
    std::vector<std::string> log;
    std::vector<std::chrono::steady_clock::time_point> times;
};

TEST(HidReplayTest, DeliversOnlyMatchingDevicesInOrderAndNoEarlierThanRecorded) {
    const std::string path = testing::TempDir() + "/session.hidreplay";
    {
        std::ofstream out(path);
        out << "device stick usage_page=1 usage=4 product=Stick\n"
               "device mouse manufacturer=3Dconnexion product=Mouse\n"
               "device plain usage_page=1 usage=4 product=Plain numbered=no\n"
               "0.00 stick 01 80\n"
               "0.05 mouse 03 01 00\n"
               "0.20 stick 01 90\n"
               "0.20 plain 7f 7f 00\n"
               "0.30 stick removed\n"
               "0.31 stick 01 99\n";
    }
    // The poster and the listener are declared before the manager, so they are destroyed after it.
    PostedWork work;
    Recorder recorder;
    // Taken before the replay exists, so a slow start can only lengthen the measured times and
    // cannot break the lower bound of 200 ms.
    const auto start = std::chrono::steady_clock::now();
    auto manager = createHidReplayManager(path, work.poster());
    ASSERT_TRUE(manager->open({1, 4, 0, 0, ""}, recorder));
    EXPECT_TRUE(work.runUntil([&] { return recorder.log.size() >= 6; }, 10'000));
    // The mouse has no usage 4 and is left out. The stick's "01 80" arrives as id 1 with length 2,
    // the id byte included; the unnumbered "7f 7f 00" has id 0 and length 3. The report at 0.31
    // follows the stick's removal and must not appear.
    const std::vector<std::string> expected = {"matched Stick 1", "matched Plain 2", "report 1 2", "report 1 2",
                                               "report 0 3", "removed Stick"};
    EXPECT_EQ(recorder.log, expected);
    ASSERT_EQ(recorder.times.size(), 3u);
    EXPECT_GE(recorder.times[1] - start, std::chrono::milliseconds(200));
    manager.reset();  // joins the replay thread; nothing more arrives
    // The condition never holds, so this runs whatever is still queued for 200 ms and then returns
    // false.
    EXPECT_FALSE(work.runUntil([] { return false; }, 200));
    EXPECT_EQ(recorder.log.size(), 6u);

    Recorder missing;
    EXPECT_FALSE(createHidReplayManager("/nonexistent.hidreplay", work.poster())->open({}, missing));
}

}  // namespace
