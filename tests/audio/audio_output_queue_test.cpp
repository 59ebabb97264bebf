// The queue on libsoundio's dummy backend: a real output stream on the device clock, without a
// sound card. Timing is only ever bounded loosely; waits are generous.
#include "audio/audio_output_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using audio::AudioOutputQueue;
using audio::AudioQueueBuffer;
using audio::AudioQueueResult;
using audio::AudioTimeStamp;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
// The longest any wait may take before it counts as failed. A wait that succeeds ends much sooner,
// so a generous value costs time only in a failing run.
constexpr auto kPatience = 20s;

void sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// Polls every 5 ms and returns false once the deadline has passed. The condition is tested before
// the clock, so one that already holds returns true without sleeping.
bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        sleepFor(5ms);
    }
    return true;
}

struct DoneEvent {
    std::int64_t user_data;
    std::thread::id thread;
    AudioTimeStamp time;  // the queue's time, read inside the callback
};

// Records every buffer-done callback, and runs an action inside it when one is set.
class DoneLog {
public:
    using Action = std::function<void(AudioOutputQueue&, AudioQueueBuffer&)>;

    // The queue takes a plain function and an untyped pointer; this turns the pointer back into
    // the log. It must therefore be the DoneLog that was given to create, and that log must
    // outlive the queue.
    static void record(void* log, AudioOutputQueue& queue, AudioQueueBuffer& buffer) {
        static_cast<DoneLog*>(log)->add(queue, buffer);
    }

    // Takes no lock, so the action has to be in place before the queue starts to call back.
    void setAction(Action action) { action_ = std::move(action); }

    std::size_t count() {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

    bool waitForCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Waits for at least this many events, so extra callbacks do not make it fail; a test that
        // needs an exact number checks the size of events() afterwards.
        return changed_.wait_for(lock, kPatience, [&] { return events_.size() >= count; });
    }

    std::vector<DoneEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    int mostCallsAtOnce() const { return most_at_once_; }

private:
    // The order matters to the tests: the time is read first, then the action runs, and only then
    // is the event recorded. Inside an action, count() therefore gives the number of earlier
    // callbacks. The action also runs without the mutex held, since count() would otherwise lock
    // it a second time.
    void add(AudioOutputQueue& queue, AudioQueueBuffer& buffer) {
        // The number of calls inside at this moment; a value of 2 would mean that two callbacks
        // overlapped.
        const int inside = ++inside_;
        most_at_once_ = std::max(most_at_once_.load(), inside);
        sleepFor(2ms);  // gives an overlapping call the chance to show
        DoneEvent event{buffer.user_data, std::this_thread::get_id(), queue.currentTime()};
        if (action_) action_(queue, buffer);
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        }
        // Sent after the lock is released, so a woken waiter can take the mutex at once.
        changed_.notify_all();
        --inside_;
    }

    Action action_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DoneEvent> events_;
    std::atomic<int> inside_{0};
    std::atomic<int> most_at_once_{0};
};

// Interleaved test signals; each fills the buffer to frame_count frames.
void fill(AudioQueueBuffer& buffer, int channels, int frame_count,
          const std::function<std::int16_t(int frame, int channel)>& sample) {
    auto* samples = static_cast<std::int16_t*>(buffer.data);
    for (int frame = 0; frame < frame_count; ++frame) {
        for (int channel = 0; channel < channels; ++channel) samples[frame * channels + channel] = sample(frame, channel);
    }
    // Two bytes a sample: 960 stereo frames make 3840 bytes.
    buffer.byte_size = static_cast<std::uint32_t>(frame_count * channels * 2);
}

// Changes sign on every frame while the magnitude stays the same, so peak and average level are
// equal. That makes the expected level simply the amplitude divided by 32768.
std::int16_t square(int frame, int amplitude) {
    return static_cast<std::int16_t>(frame % 2 == 0 ? amplitude : -amplitude);
}

// One period is 48 frames at this rate, so frame 12 falls exactly on the crest and the peak equals
// the amplitude.
std::int16_t sine1kHz(int frame, int amplitude) {
    return static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * frame / kRate)));
}

class AudioOutputQueueTest : public ::testing::Test {
protected:
    // Runs before every test and overwrites the variable, so a test may set another backend
    // without affecting the next one. It has to come before create, which chooses the backend.
    void SetUp() override { setenv("RVX_AUDIO_BACKEND", "dummy", 1); }

    std::unique_ptr<AudioOutputQueue> open(int channels = 2) {
        auto queue = AudioOutputQueue::create({kRate, channels}, DoneLog::record, &log);
        // A function that returns a value cannot use ASSERT, so this only records the failure;
        // each test checks the pointer again before using it.
        EXPECT_NE(queue, nullptr);
        return queue;
    }

    // For stereo queues only: four bytes a frame, two channels of 16 bits. The buffer belongs to
    // the queue that allocated it, and the reference is good only while that queue lives.
    AudioQueueBuffer& squareBuffer(AudioOutputQueue& queue, int frame_count, std::int64_t user_data) {
        AudioQueueBuffer* buffer = queue.allocateBuffer(static_cast<std::uint32_t>(frame_count * 4));
        EXPECT_NE(buffer, nullptr);
        fill(*buffer, 2, frame_count, [](int frame, int) { return square(frame, 32767); });
        buffer->user_data = user_data;
        return *buffer;
    }

    static std::int64_t heard(AudioOutputQueue& queue) { return queue.currentTime().sample_time; }

    static std::int64_t enqueueAt(AudioOutputQueue& queue, AudioQueueBuffer& buffer, std::int64_t start) {
        // No start time is negative, so a -1 that comes back shows that the queue set none.
        std::int64_t actual = -1;
        EXPECT_EQ(queue.enqueueAt(buffer, start, &actual), AudioQueueResult::ok);
        return actual;
    }

    static std::int64_t enqueue(AudioOutputQueue& queue, AudioQueueBuffer& buffer) {
        std::int64_t actual = -1;
        EXPECT_EQ(queue.enqueue(buffer, &actual), AudioQueueResult::ok);
        return actual;
    }

    // Shared by every queue that open() makes. The queues are local to the test bodies and so are
    // destroyed before this member, which keeps the pointer they call back with valid.
    DoneLog log;
};

TEST_F(AudioOutputQueueTest, BuffersPlayInOrderWithOneDoneCallbackEachOnTheQueuesThread) {
    auto queue = open();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->outputName().rfind("Dummy", 0), 0u) << queue->outputName();
    constexpr int kBuffers = 6;
    constexpr int kFrames = 960;
    for (int i = 0; i < kBuffers; ++i) {
        // Nothing plays yet, so the starts follow from the lengths alone: 0, 960, 1920 and so on
        // up to 4800.
        EXPECT_EQ(enqueue(*queue, squareBuffer(*queue, kFrames, i)), i * kFrames);
    }
    ASSERT_EQ(queue->start(), AudioQueueResult::ok);
    ASSERT_TRUE(log.waitForCount(kBuffers));
    sleepFor(300ms);  // time for a stray second callback

    const std::vector<DoneEvent> events = log.events();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kBuffers));
    for (int i = 0; i < kBuffers; ++i) {
        EXPECT_EQ(events[i].user_data, i);
        // All callbacks come from one thread, and as the check after the loop shows, it is not the
        // thread that queued the buffers.
        EXPECT_EQ(events[i].thread, events[0].thread);
    }
    EXPECT_NE(events[0].thread, std::this_thread::get_id());
    EXPECT_EQ(log.mostCallsAtOnce(), 1);
}

TEST_F(AudioOutputQueueTest, TimelineIsValidFromStartAndFollowsWhatItPlays) {
    auto queue = open();
    ASSERT_NE(queue, nullptr);
    EXPECT_FALSE(queue->currentTime().valid);
    // Priming alone must not make the timeline valid; only start does.
    ASSERT_EQ(queue->prime(), AudioQueueResult::ok);
    sleepFor(100ms);
    EXPECT_FALSE(queue->currentTime().valid);

    // Nothing is queued: the timeline goes on with silence.
    ASSERT_EQ(queue->start(), AudioQueueResult::ok);
    EXPECT_TRUE(queue->currentTime().valid);
    ASSERT_TRUE(waitFor([&] { return heard(*queue) > 0; }));

    // Buffers queued now follow each other without a gap; the readings taken as each is done
    // never go back, and the timeline reaches the end of the last. (Its pace against the host
    // clock is checked with exact counts in the playout tests.)
    constexpr int kFrames = 2400;
    constexpr int kBuffers = 4;
    std::int64_t next_start = -1;
    for (int i = 0; i < kBuffers; ++i) {
        const std::int64_t start = enqueue(*queue, squareBuffer(*queue, kFrames, i));
        // The first start depends on how far the running timeline has come, so only the later ones
        // can be predicted.
        if (i > 0) {
            EXPECT_EQ(start, next_start);
        }
        next_start = start + kFrames;
    }
    ASSERT_TRUE(log.waitForCount(kBuffers));
    // A buffer can be done before its last frame is heard, so the end of the timeline is waited
    // for separately.
    ASSERT_TRUE(waitFor([&] { return heard(*queue) >= next_start; }));
    const auto events = log.events();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kBuffers));
    for (std::size_t i = 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i].user_data, static_cast<std::int64_t>(i));
        EXPECT_GE(events[i].time.sample_time, events[i - 1].time.sample_time);
        EXPECT_GT(events[i].time.host_time_100ns, events[i - 1].time.host_time_100ns);
    }
}

TEST_F(AudioOutputQueueTest, ExplicitStartTimeLeavesAGapOfSilence) {
    auto queue = open();
    ASSERT_NE(queue, nullptr);
    constexpr int kFrames = 4800;
    // Two seconds in, at frame 96000. The first buffer ends at frame 4800, which leaves a gap of
    // 1.9 seconds.
    constexpr std::int64_t kSecondStart = 2 * kRate;
    // 9600 frames, or 200 ms, kept clear at both ends of the gap.
    constexpr std::int64_t kMargin = kRate / 5;
    EXPECT_EQ(enqueueAt(*queue, squareBuffer(*queue, kFrames, 1), 0), 0);
    EXPECT_EQ(enqueueAt(*queue, squareBuffer(*queue, kFrames, 2), kSecondStart), kSecondStart);
    ASSERT_EQ(queue->start(), AudioQueueResult::ok);

    struct Reading {
        std::int64_t heard;
        float peak;
    };
    std::vector<Reading> readings;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Ends on the second callback or at the deadline; the count after the loop tells which it was.
    while (log.count() < 2 && std::chrono::steady_clock::now() < deadline) {
        sleepFor(20ms);
        audio::ChannelLevel levels[2];
        // The time is read just before the levels, so each peak covers roughly the stretch from
        // the previous reading's time to this one.
        const std::int64_t now_heard = heard(*queue);
        queue->readLevels(levels);
        readings.push_back({now_heard, std::max(levels[0].peak_power, levels[1].peak_power)});
    }
    ASSERT_EQ(log.count(), 2u);

    EXPECT_TRUE(std::any_of(readings.begin(), readings.end(), [](const Reading& r) { return r.peak > 0.99f; }));
    // Readings well inside the gap, also counting the device's write-ahead, found silence.
    int gap_readings = 0;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        // A peak covers the time since the reading before it, so both readings must lie inside the
        // gap: the earlier at frame 14400 or later, this one at 86400 or earlier.
        if (readings[i - 1].heard < kFrames + kMargin || readings[i].heard > kSecondStart - kMargin) continue;
        EXPECT_EQ(readings[i].peak, 0.0f) << "heard " << readings[i].heard;
        ++gap_readings;
    }
    // Without this the test would pass even if no reading had fallen inside the gap.
    EXPECT_GT(gap_readings, 0);
    // The second buffer was taken only after the gap had been played.
    EXPECT_GE(log.events()[1].time.sample_time, kSecondStart - kFrames);
}

TEST_F(AudioOutputQueueTest, EnqueueingAQueuedBufferIsAnErrorAndItIsFreeInItsCallback) {
    auto queue = open();
    auto other = open();
    ASSERT_NE(queue, nullptr);
    ASSERT_NE(other, nullptr);
    AudioQueueBuffer& buffer = squareBuffer(*queue, 960, 7);
    EXPECT_EQ(queue->enqueue(buffer), AudioQueueResult::ok);
    // The queue has not been started, so the buffer is certain to be still queued here. An
    // explicit start time makes no difference to the refusal.
    EXPECT_EQ(queue->enqueue(buffer), AudioQueueResult::bufferAlreadyQueued);
    EXPECT_EQ(queue->enqueueAt(buffer, 100000), AudioQueueResult::bufferAlreadyQueued);
    // Ownership is refused with its own result, even though the buffer is also queued elsewhere.
    EXPECT_EQ(other->enqueue(buffer), AudioQueueResult::bufferNotOwned);

    std::atomic<int> enqueued_again{1};
    log.setAction([&](AudioOutputQueue& q, AudioQueueBuffer& b) {
        // The log records an event after its action, so the count is 0 only in the first callback.
        // The buffer is queued once more there and the second callback leaves it alone, which
        // gives two events in all.
        if (log.count() == 0) enqueued_again = static_cast<int>(q.enqueue(b));
    });
    ASSERT_EQ(queue->start(), AudioQueueResult::ok);
    ASSERT_TRUE(log.waitForCount(2));
    EXPECT_EQ(enqueued_again, static_cast<int>(AudioQueueResult::ok));
}

TEST_F(AudioOutputQueueTest, PauseHoldsTheTimelineAndTheQueuedAudioUntilStart) {
    auto queue = open();
    ASSERT_NE(queue, nullptr);
    // Ten seconds of audio outlast the two short sleeps below, so no done callback is due when the
    // count is checked.
    enqueue(*queue, squareBuffer(*queue, 10 * kRate, 1));
    ASSERT_EQ(queue->start(), AudioQueueResult::ok);
    ASSERT_TRUE(waitFor([&] { return heard(*queue) > 0; }));
    ASSERT_EQ(queue->pause(), AudioQueueResult::ok);
    sleepFor(300ms);  // what was written before the pause plays out
    const std::int64_t held = heard(*queue);
    sleepFor(300ms);
    // Two readings 300 ms apart agree, so the timeline stands still, yet it stays valid.
    EXPECT_EQ(heard(*queue), held);
    EXPECT_TRUE(queue->currentTime().valid);
    EXPECT_EQ(log.count(), 0u);

    ASSERT_EQ(queue->start(), AudioQueueResult::ok);
    EXPECT_TRUE(waitFor([&] { return heard(*queue) > held; }));
}

TEST_F(AudioOutputQueueTest, ResetDropsTheQueuedBuffersAndTheTimelineGoesOn) {
    auto queue = open();
    ASSERT_NE(queue, nullptr);
    // Twenty seconds a buffer, so a callback that comes early can only mean that the buffer was
    // dropped.
    constexpr int kFrames = 20 * kRate;
    for (int i = 0; i < 3; ++i) enqueue(*queue, squareBuffer(*queue, kFrames, i));
    ASSERT_EQ(queue->start(), AudioQueueResult::ok);
    ASSERT_TRUE(waitFor([&] { return heard(*queue) > 0; }));
    ASSERT_EQ(queue->reset(), AudioQueueResult::ok);
    const std::int64_t heard_at_reset = heard(*queue);

    ASSERT_TRUE(log.waitForCount(3));
    for (const DoneEvent& event : log.events()) {
        EXPECT_TRUE(event.time.valid);
        EXPECT_LT(event.time.sample_time, kFrames);  // dropped, long before the first could end
    }
    const std::int64_t next_start = enqueue(*queue, squareBuffer(*queue, 960, 9));
    // The lower bound shows that the timeline did not go back to zero. The upper one shows that
    // the dropped buffers no longer hold their place: behind all three the start would be
    // 2,880,000.
    EXPECT_GE(next_start, heard_at_reset);
    EXPECT_LT(next_start, kFrames);
    EXPECT_TRUE(waitFor([&] { return heard(*queue) > next_start; }));
}

TEST_F(AudioOutputQueueTest, StopDropsTheQueuedBuffersAndTheTimelineBeginsAgain) {
    auto queue = open();
    ASSERT_NE(queue, nullptr);
    constexpr int kFrames = 20 * kRate;
    enqueue(*queue, squareBuffer(*queue, kFrames, 1));
    ASSERT_EQ(queue->start(), AudioQueueResult::ok);
    ASSERT_TRUE(waitFor([&] { return heard(*queue) > 0; }));
    ASSERT_EQ(queue->stop(), AudioQueueResult::ok);
    EXPECT_FALSE(queue->currentTime().valid);
    ASSERT_TRUE(log.waitForCount(1));
    // The dropped buffer still gets its callback, but by then the timeline has ended, so the time
    // read there is not valid.
    EXPECT_FALSE(log.events()[0].time.valid);

    // After a stop the next buffer starts at frame 0 again, where after a reset it would have
    // followed the running timeline.
    EXPECT_EQ(enqueue(*queue, squareBuffer(*queue, 960, 2)), 0);
    ASSERT_EQ(queue->start(), AudioQueueResult::ok);
    ASSERT_TRUE(log.waitForCount(2));
    const DoneEvent played = log.events()[1];
    EXPECT_EQ(played.user_data, 2);
    EXPECT_TRUE(played.time.valid);
    EXPECT_LT(played.time.sample_time, kFrames);
}

TEST_F(AudioOutputQueueTest, AStarvedQueuePlaysSilenceAndItsTimelineGoesOn) {
    auto queue = open();
    ASSERT_NE(queue, nullptr);
    constexpr int kFrames = 4800;
    AudioQueueBuffer& buffer = squareBuffer(*queue, kFrames, 1);
    enqueue(*queue, buffer);
    ASSERT_EQ(queue->start(), AudioQueueResult::ok);
    ASSERT_TRUE(log.waitForCount(1));
    // Waits until 200 ms after the buffer's end, so that what the device had taken ahead has been
    // played too.
    ASSERT_TRUE(waitFor([&] { return heard(*queue) > kFrames + kRate / 5; }));

    audio::ChannelLevel levels[2];
    // Reading the levels begins a new measurement. This result is thrown away so that the next
    // covers only the silence.
    queue->readLevels(levels);
    const std::int64_t before = heard(*queue);
    sleepFor(300ms);
    ASSERT_EQ(queue->readLevels(levels), 2);
    EXPECT_EQ(levels[0].peak_power, 0.0f);
    EXPECT_EQ(levels[1].peak_power, 0.0f);
    const std::int64_t after = heard(*queue);
    EXPECT_GT(after, before);
    // New audio starts about now, not where the old audio ended.
    EXPECT_GE(enqueue(*queue, buffer), after);
}

struct LevelCase {
    const char* name;
    int channels;
    // Gives the sample for a frame and channel; the two lists that follow hold one expected level
    // for each channel, where 1.0 is full scale.
    std::function<std::int16_t(int frame, int channel)> sample;
    std::vector<float> peak;
    std::vector<float> average;
};

std::vector<LevelCase> levelCases() {
    std::vector<LevelCase> cases;
    cases.push_back({"full-scale square", 2, [](int frame, int) { return square(frame, 32767); }, {1.0f, 1.0f},
                     {1.0f, 1.0f}});
    // 16384 of 32768 is a peak of 0.5, and the average of a sine is its peak divided by the square
    // root of two: 0.3536.
    cases.push_back({"-6 dB sine on the left, silence on the right", 2,
                     [](int frame, int channel) { return channel == 0 ? sine1kHz(frame, 16384) : std::int16_t{0}; },
                     {0.5f, 0.0f}, {0.3536f, 0.0f}});
    // Channel 0 has amplitude 2048, or 1/16, and channel 15 has 32768, or 1.0. As +32768 does not
    // fit 16 bits it wraps to -32768, which has the same magnitude, so the level is unchanged.
    // Different levels on each channel would reveal swapped channels.
    LevelCase steps{"sixteen channels, one step apart", 16,
                    [](int frame, int channel) { return square(frame, 2048 * (channel + 1)); }, {}, {}};
    for (int channel = 0; channel < 16; ++channel) {
        steps.peak.push_back((channel + 1) / 16.0f);
        steps.average.push_back((channel + 1) / 16.0f);
    }
    cases.push_back(steps);
    return cases;
}

TEST_F(AudioOutputQueueTest, LevelsOfKnownSignals) {
    for (const LevelCase& entry : levelCases()) {
        SCOPED_TRACE(entry.name);
        // Declared before the queue so that it is destroyed after it; the callbacks use it for as
        // long as the queue runs.
        DoneLog circulation;
        // Three half-second buffers that go back into the queue as they finish: a steady signal.
        circulation.setAction([](AudioOutputQueue& queue, AudioQueueBuffer& buffer) { queue.enqueue(buffer); });
        auto queue = AudioOutputQueue::create({kRate, entry.channels}, DoneLog::record, &circulation);
        ASSERT_NE(queue, nullptr);
        constexpr int kFrames = kRate / 2;
        for (int i = 0; i < 3; ++i) {
            AudioQueueBuffer* buffer =
                queue->allocateBuffer(static_cast<std::uint32_t>(kFrames * entry.channels * 2));
            ASSERT_NE(buffer, nullptr);
            fill(*buffer, entry.channels, kFrames, entry.sample);
            enqueue(*queue, *buffer);
        }
        ASSERT_EQ(queue->start(), AudioQueueResult::ok);
        sleepFor(300ms);
        // Two entries more than there are channels: the result of readLevels must be the channel
        // count, not the size of the span.
        std::vector<audio::ChannelLevel> levels(entry.channels + 2);
        // Discards the levels from the start of playing, so the second reading covers only the
        // steady signal.
        queue->readLevels(levels);
        sleepFor(300ms);
        ASSERT_EQ(queue->readLevels(levels), entry.channels);
        for (int channel = 0; channel < entry.channels; ++channel) {
            EXPECT_NEAR(levels[channel].peak_power, entry.peak[channel], 0.002) << "channel " << channel;
            // Looser than the peak, because a reading can begin and end in the middle of a sine
            // period.
            EXPECT_NEAR(levels[channel].average_power, entry.average[channel], 0.02) << "channel " << channel;
        }
    }
}

// Each failure to create a queue says why on exactly one line of standard error.
std::string createFailure(const audio::AudioQueueFormat& format) {
    // The capture surrounds create alone, so the line count covers nothing else. The callback and
    // its pointer may be null because no queue is expected to result.
    testing::internal::CaptureStderr();
    auto queue = AudioOutputQueue::create(format, nullptr, nullptr);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(queue, nullptr);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    return text;
}

TEST_F(AudioOutputQueueTest, UnknownBackendOrFormatIsOneClearLine) {
    EXPECT_NE(createFailure({kRate, 0}).find("cannot play 0 channels"), std::string::npos);
    EXPECT_NE(createFailure({kRate, 33}).find("cannot play 33 channels"), std::string::npos);
    EXPECT_NE(createFailure({10, 2}).find("at 10 Hz"), std::string::npos);
    // Replaces the backend that SetUp chose. The format is a good one this time, so the backend's
    // name is the only thing left to refuse.
    setenv("RVX_AUDIO_BACKEND", "loudspeaker", 1);
    const std::string unknown = createFailure({kRate, 2});
    EXPECT_NE(unknown.find("RVX_AUDIO_BACKEND=\"loudspeaker\" names no audio backend"), std::string::npos) << unknown;
}

}  // namespace
