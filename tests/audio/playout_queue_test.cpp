/*
 * Drives the queue directly, without a device or a second thread: the tests queue buffers, call
 * render in the device's place and compare exact frames, so nothing depends on timing. A buffer
 * that has played or been dropped waits among the finished ones until takeFinished hands it out,
 * and only then may it be queued again. The tests also follow the timeline, which play, pause,
 * reset and stop each treat differently.
 */
#include "playout_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using audio::AudioQueueBuffer;
using audio::AudioQueueResult;
using audio::PlayoutQueue;

constexpr int kChannels = 2;
constexpr std::int64_t kNoLatency = 0;

// A queue at 1000 Hz stereo; buffers hold one value in every sample, so the rendered frames show
// which buffer played where.
class PlayoutQueueTest : public ::testing::Test {
protected:
    PlayoutQueue queue{audio::AudioQueueFormat{1000, kChannels}};

    // The queue owns the buffer through adopt, so the reference lasts as long as the queue. The
    // value doubles as user data, which lets finished() tell which buffers came back.
    AudioQueueBuffer& buffer(std::int16_t value, int frame_count) {
        AudioQueueBuffer& buffer =
            queue.adopt(std::make_unique<audio::QueuedBuffer>(static_cast<std::uint32_t>(frame_count * 4)));
        auto* samples = static_cast<std::int16_t*>(buffer.data);
        for (int i = 0; i < frame_count * kChannels; ++i) samples[i] = value;
        buffer.byte_size = static_cast<std::uint32_t>(frame_count * 4);
        buffer.user_data = value;
        return buffer;
    }

    std::int64_t enqueue(AudioQueueBuffer& buffer, std::optional<std::int64_t> start = std::nullopt) {
        std::int64_t actual = -1;
        EXPECT_EQ(queue.enqueue(buffer, start, &actual), AudioQueueResult::ok);
        return actual;
    }

    // Renders in uneven chunks, as a device does, and gives the first channel of every frame.
    std::vector<std::int16_t> render(int frame_count) {
        std::vector<std::int16_t> first_channel;
        std::vector<std::int16_t> chunk;
        // Steps of 7 do not line up with the buffer lengths, so chunks run across the boundaries
        // between buffers. 50 frames become seven chunks of 7 and one of 1.
        for (int done = 0, step = 7; done < frame_count; done += step) {
            const int frames = std::min(step, frame_count - done);
            // Filled with -1 beforehand, so a frame that render left unwritten cannot pass for
            // silence.
            chunk.assign(static_cast<std::size_t>(frames) * kChannels, -1);
            queue.render(chunk.data(), frames, kNoLatency);
            for (int frame = 0; frame < frames; ++frame) {
                EXPECT_EQ(chunk[frame * kChannels], chunk[frame * kChannels + 1]);
                first_channel.push_back(chunk[frame * kChannels]);
            }
        }
        return first_channel;
    }

    // Takes buffers until none is left, so it also frees them, and a second call right after gives
    // an empty list.
    std::vector<std::int64_t> finished() {
        std::vector<std::int64_t> values;
        while (AudioQueueBuffer* buffer = queue.takeFinished()) values.push_back(buffer->user_data);
        return values;
    }
};

// Spells out the expected frames: {{1, 10}, {0, 15}} is ten frames of 1 and then fifteen of
// silence.
std::vector<std::int16_t> runs(std::initializer_list<std::pair<std::int16_t, int>> pieces) {
    std::vector<std::int16_t> frames;
    for (const auto& [value, count] : pieces) frames.insert(frames.end(), count, value);
    return frames;
}

TEST_F(PlayoutQueueTest, BuffersPlayEndToEndThenSilence) {
    EXPECT_EQ(enqueue(buffer(1, 10)), 0);
    EXPECT_EQ(enqueue(buffer(2, 20)), 10);
    EXPECT_EQ(enqueue(buffer(3, 5)), 30);
    queue.play();
    EXPECT_EQ(render(50), runs({{1, 10}, {2, 20}, {3, 5}, {0, 15}}));
    EXPECT_EQ(finished(), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_TRUE(finished().empty());
}

TEST_F(PlayoutQueueTest, ExplicitStartLeavesAGapAndAnEarlierOneFollowsTheQueue) {
    EXPECT_EQ(enqueue(buffer(1, 10), 0), 0);
    EXPECT_EQ(enqueue(buffer(2, 10), 25), 25);
    // The third buffer asks for frame 5, but the second ends at 25 + 10, so it starts at 35.
    EXPECT_EQ(enqueue(buffer(3, 10), 5), 35);
    queue.play();
    EXPECT_EQ(render(50), runs({{1, 10}, {0, 15}, {2, 10}, {3, 10}, {0, 5}}));
}

TEST_F(PlayoutQueueTest, AStarvedQueueStartsTheNextBufferAtTheFrameTheDeviceTakesNext) {
    queue.play();
    EXPECT_EQ(render(40), runs({{0, 40}}));
    // Forty silent frames have been rendered, so the timeline stands at 40 and the new buffer
    // starts there.
    EXPECT_EQ(enqueue(buffer(4, 10)), 40);
    EXPECT_EQ(render(15), runs({{4, 10}, {0, 5}}));
}

TEST_F(PlayoutQueueTest, NothingPlaysBeforeStartOrWhilePaused) {
    EXPECT_EQ(enqueue(buffer(1, 30)), 0);
    // Frames rendered before play are silent and use up nothing: the buffer still plays from its
    // first frame, 10 frames before the pause and the other 20 after it.
    EXPECT_EQ(render(20), runs({{0, 20}}));
    queue.play();
    EXPECT_EQ(render(10), runs({{1, 10}}));
    queue.pause();
    EXPECT_EQ(render(25), runs({{0, 25}}));
    EXPECT_TRUE(finished().empty());
    queue.play();
    EXPECT_EQ(render(25), runs({{1, 20}, {0, 5}}));
    EXPECT_EQ(finished(), (std::vector<std::int64_t>{1}));
}

TEST_F(PlayoutQueueTest, ResetDropsTheQueueAndTheTimelineGoesOn) {
    enqueue(buffer(1, 100));
    enqueue(buffer(2, 100));
    queue.play();
    EXPECT_EQ(render(30), runs({{1, 30}}));
    queue.reset();
    // The buffer that was partly played and the one that never began both come back, in the order
    // they were queued.
    EXPECT_EQ(finished(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(render(10), runs({{0, 10}}));
    // 30 frames played and 10 silent ones rendered after the reset put the timeline at 40.
    EXPECT_EQ(enqueue(buffer(3, 5)), 40);
    EXPECT_EQ(render(5), runs({{3, 5}}));
    EXPECT_TRUE(queue.currentTime(0).valid);
}

TEST_F(PlayoutQueueTest, StopDropsTheQueueAndSetsTheTimelineBackToZero) {
    enqueue(buffer(1, 100));
    queue.play();
    render(30);
    queue.stop();
    EXPECT_EQ(finished(), (std::vector<std::int64_t>{1}));
    EXPECT_FALSE(queue.currentTime(0).valid);
    EXPECT_EQ(render(10), runs({{0, 10}}));
    // The silent frames rendered after the stop do not count, so the timeline begins again at 0.
    EXPECT_EQ(enqueue(buffer(2, 5)), 0);
    queue.play();
    EXPECT_TRUE(queue.currentTime(0).valid);
    EXPECT_EQ(render(5), runs({{2, 5}}));
}

TEST_F(PlayoutQueueTest, EnqueueRefusesBuffersItCannotPlay) {
    AudioQueueBuffer& finished_not_called_back = buffer(1, 1);
    enqueue(finished_not_called_back);
    AudioQueueBuffer& queued = buffer(2, 100);
    enqueue(queued);
    // Never adopted, so the queue does not know it.
    AudioQueueBuffer foreign;
    AudioQueueBuffer& empty = buffer(3, 4);
    empty.byte_size = 0;
    AudioQueueBuffer& too_large = buffer(4, 4);
    // 20 bytes against a capacity of 16. That is still a whole number of frames, so only the
    // capacity can be the reason for the refusal.
    too_large.byte_size = too_large.capacity_bytes + 4;
    AudioQueueBuffer& half_frame = buffer(5, 4);
    // One and a half frames at four bytes each, and within the capacity.
    half_frame.byte_size = 6;
    queue.play();
    // One frame comes from the first buffer and eleven from the second, which has 89 left.
    render(12);  // the first has played and waits for its done callback; the second plays

    const struct {
        const char* name;
        AudioQueueBuffer* buffer;
        AudioQueueResult expected;
    } cases[] = {
        {"queued", &queued, AudioQueueResult::bufferAlreadyQueued},
        {"finished, not called back", &finished_not_called_back, AudioQueueResult::bufferAlreadyQueued},
        {"not the queue's", &foreign, AudioQueueResult::bufferNotOwned},
        {"empty", &empty, AudioQueueResult::invalidBufferSize},
        {"above capacity", &too_large, AudioQueueResult::invalidBufferSize},
        {"half a frame", &half_frame, AudioQueueResult::invalidBufferSize},
    };
    // Each buffer is refused in the same way with and without a start time.
    for (const auto& entry : cases) {
        EXPECT_EQ(queue.enqueue(*entry.buffer, std::nullopt, nullptr), entry.expected) << entry.name;
        EXPECT_EQ(queue.enqueue(*entry.buffer, 100, nullptr), entry.expected) << entry.name;
    }
    // Once taken for its callback a buffer is free again.
    EXPECT_EQ(queue.takeFinished(), &finished_not_called_back);
    EXPECT_EQ(queue.enqueue(finished_not_called_back, std::nullopt, nullptr), AudioQueueResult::ok);
}

TEST_F(PlayoutQueueTest, LevelsCoverWhatPlayedSinceTheLastReading) {
    // 400 bytes are 100 stereo frames.
    AudioQueueBuffer& signal = queue.adopt(std::make_unique<audio::QueuedBuffer>(400));
    auto* samples = static_cast<std::int16_t*>(signal.data);
    for (int frame = 0; frame < 100; ++frame) {
        samples[frame * 2] = frame % 2 == 0 ? 32767 : -32767;     // full-scale square
        samples[frame * 2 + 1] = frame % 4 == 1 ? -16384 : 0;     // a quarter of the frames at half scale
    }
    signal.byte_size = 400;
    enqueue(signal);
    queue.play();
    std::vector<std::int16_t> frames(150 * kChannels);
    queue.render(frames.data(), 100, kNoLatency);

    // One entry more than the queue has channels; the result gives the number filled in.
    audio::ChannelLevel levels[3];
    ASSERT_EQ(queue.takeLevels(levels), 2);
    EXPECT_NEAR(levels[0].peak_power, 1.0, 1e-4);
    EXPECT_NEAR(levels[0].average_power, 1.0, 1e-4);
    EXPECT_FLOAT_EQ(levels[1].peak_power, 0.5f);
    EXPECT_FLOAT_EQ(levels[1].average_power, 0.25f);  // sqrt(1/4 × 0.5²)

    // The silence that follows, and nothing at all, read zero.
    queue.render(frames.data(), 50, kNoLatency);
    ASSERT_EQ(queue.takeLevels(levels), 2);
    EXPECT_EQ(levels[0].peak_power, 0.0f);
    EXPECT_EQ(levels[1].average_power, 0.0f);
    // A span shorter than the channel count limits the result to its own size.
    ASSERT_EQ(queue.takeLevels(std::span(levels, 1)), 1);
    EXPECT_EQ(levels[0].peak_power, 0.0f);
}

TEST_F(PlayoutQueueTest, TimeStampFollowsTheFramesHeard) {
    enqueue(buffer(1, 100));
    queue.play();
    std::vector<std::int16_t> chunk(100 * kChannels);
    // The first of these frames is heard at host time 1 s; at 1000 Hz a frame lasts 10,000 units.
    queue.render(chunk.data(), 100, 10'000'000);
    // 5 ms before the first frame is heard the time stays at 0 and does not go negative.
    EXPECT_EQ(queue.currentTime(10'000'000 - 50'000).sample_time, 0);
    const audio::AudioTimeStamp time = queue.currentTime(10'000'000 + 400'000);
    EXPECT_TRUE(time.valid);
    // 400,000 units after the first frame, at 10,000 a frame, is frame 40.
    EXPECT_EQ(time.sample_time, 40);
    EXPECT_EQ(time.host_time_100ns, 10'400'000);
}

}  // namespace
