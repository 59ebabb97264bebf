// The queue's playing logic without a device or threads: buffers placed on the timeline, the
// frames rendered for the device from them, the buffers that have finished, and the levels. Plain
// state, locked by its owner; render() neither allocates nor waits.
#pragma once

#include "audio/audio_output_queue.h"
#include "level_meter.h"
#include "playout_timeline.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace audio {

// The queue's record around each buffer it allocated.
struct QueuedBuffer : AudioQueueBuffer {
    enum class Stage { free, queued, finished };

    explicit QueuedBuffer(std::uint32_t capacity);

    std::unique_ptr<std::byte[]> storage;
    Stage stage = Stage::free;
    std::int64_t start_sample = 0;
    std::int64_t frame_count = 0;
    std::int64_t frames_taken = 0;
    QueuedBuffer* next = nullptr;  // in the play list or the finished list
};

class PlayoutQueue {
public:
    enum class State { stopped, playing, paused };

    explicit PlayoutQueue(const AudioQueueFormat& format);

    int bytesPerFrame() const { return 2 * format_.channel_count; }

    AudioQueueBuffer& adopt(std::unique_ptr<QueuedBuffer> buffer);

    AudioQueueResult enqueue(AudioQueueBuffer& buffer, std::optional<std::int64_t> start_sample,
                             std::int64_t* actual_start_sample);

    void play() { state_ = State::playing; }
    void pause();
    void reset();
    void stop();
    State state() const { return state_; }

    // Fills frame_count interleaved frames for the device, whose first frame becomes audible at
    // the host time given. Returns how many buffers finished.
    int render(std::int16_t* interleaved, int frame_count, std::int64_t first_frame_audible_100ns);

    // The oldest finished buffer, now free again; null when none is waiting.
    AudioQueueBuffer* takeFinished();

    AudioTimeStamp currentTime(std::int64_t host_time_100ns);
    int takeLevels(std::span<ChannelLevel> levels) { return meter_.take(levels); }

private:
    struct BufferList {
        QueuedBuffer* head = nullptr;
        QueuedBuffer* tail = nullptr;
        void pushBack(QueuedBuffer* buffer);
        QueuedBuffer* popFront();
    };

    QueuedBuffer* owned(AudioQueueBuffer& buffer);
    void finish(QueuedBuffer* buffer);
    int renderPlaying(std::int16_t* interleaved, int frame_count);

    AudioQueueFormat format_;
    State state_ = State::stopped;
    std::vector<std::unique_ptr<QueuedBuffer>> buffers_;
    BufferList play_list_;
    BufferList finished_list_;
    std::int64_t queued_end_sample_ = 0;
    PlayoutTimeline timeline_;
    LevelMeter meter_;
};

}  // namespace audio
