/*
 * Moves buffers through a cycle: enqueue gives a free buffer a start frame on the timeline and
 * appends it to the play list, render copies its frames out, and a buffer used up or dropped by
 * reset waits in the finished list until takeFinished frees it. Both lists link through the same
 * next pointer, so a buffer can be in one of them at most. render also drives the timeline, which
 * counts device frames even while nothing plays.
 */
#include "playout_queue.h"

#include <algorithm>
#include <cstring>

namespace audio {

QueuedBuffer::QueuedBuffer(std::uint32_t capacity) : storage(new std::byte[capacity]()) {
    data = storage.get();
    capacity_bytes = capacity;
}

void PlayoutQueue::BufferList::pushBack(QueuedBuffer* buffer) {
    buffer->next = nullptr;
    if (tail != nullptr) {
        tail->next = buffer;
    } else {
        head = buffer;
    }
    tail = buffer;
}

QueuedBuffer* PlayoutQueue::BufferList::popFront() {
    QueuedBuffer* buffer = head;
    if (buffer == nullptr) return nullptr;
    head = buffer->next;
    // Without this, the next pushBack would link onto the popped buffer and head would stay null.
    if (head == nullptr) tail = nullptr;
    buffer->next = nullptr;
    return buffer;
}

PlayoutQueue::PlayoutQueue(const AudioQueueFormat& format)
    : format_(format), timeline_(format.sample_rate), meter_(format.channel_count) {}

AudioQueueBuffer& PlayoutQueue::adopt(std::unique_ptr<QueuedBuffer> buffer) {
    buffers_.push_back(std::move(buffer));
    return *buffers_.back();
}

AudioQueueResult PlayoutQueue::enqueue(AudioQueueBuffer& buffer, std::optional<std::int64_t> start_sample,
                                       std::int64_t* actual_start_sample) {
    QueuedBuffer* record = owned(buffer);
    if (record == nullptr) return AudioQueueResult::bufferNotOwned;
    if (record->stage != QueuedBuffer::Stage::free) return AudioQueueResult::bufferAlreadyQueued;
    const std::uint32_t size = record->byte_size;
    // With two channels a frame is 4 bytes: 1024 bytes make 256 frames, while 1022 would split a
    // frame and is refused.
    if (size == 0 || size > record->capacity_bytes || size % bytesPerFrame() != 0) {
        return AudioQueueResult::invalidBufferSize;
    }
    // Never before what is queued, nor before the frame the device takes next.
    const std::int64_t end = std::max(queued_end_sample_, timeline_.writeSampleTime());
    // With the end at 4800, a request for 4000 moves to 4800, while one for 6000 stands and leaves
    // 1200 silent frames. Start frames therefore never decrease along the play list, and
    // renderPlaying needs to look only at its head.
    record->start_sample = start_sample ? std::max(*start_sample, end) : end;
    record->frame_count = size / bytesPerFrame();
    record->frames_taken = 0;
    record->stage = QueuedBuffer::Stage::queued;
    play_list_.pushBack(record);
    queued_end_sample_ = record->start_sample + record->frame_count;
    if (actual_start_sample != nullptr) *actual_start_sample = record->start_sample;
    return AudioQueueResult::ok;
}

void PlayoutQueue::pause() {
    if (state_ == State::playing) state_ = State::paused;
}

void PlayoutQueue::reset() {
    while (QueuedBuffer* buffer = play_list_.popFront()) finish(buffer);
    // With the list empty, the end falls back from the dropped audio to the write position, so the
    // next buffer can start at once.
    queued_end_sample_ = timeline_.writeSampleTime();
}

void PlayoutQueue::stop() {
    reset();
    state_ = State::stopped;
    timeline_.restart();
    // reset left the old write position here; kept, it would put that many silent frames before
    // the next buffer.
    queued_end_sample_ = 0;
}

int PlayoutQueue::render(std::int16_t* interleaved, int frame_count, std::int64_t first_frame_audible_100ns) {
    // Must come before advance, which adds this block to the device frame count that the anchor
    // refers to.
    timeline_.anchor(first_frame_audible_100ns);
    if (state_ != State::playing) {
        std::memset(interleaved, 0, static_cast<std::size_t>(frame_count) * bytesPerFrame());
        timeline_.advance(frame_count, false);
        return 0;
    }
    const int finished = renderPlaying(interleaved, frame_count);
    meter_.addFrames(interleaved, frame_count);
    timeline_.advance(frame_count, true);
    return finished;
}

int PlayoutQueue::renderPlaying(std::int16_t* interleaved, int frame_count) {
    const int channels = format_.channel_count;
    int finished = 0;
    int frame = 0;
    std::int64_t sample_time = timeline_.writeSampleTime();
    while (frame < frame_count) {
        std::int16_t* out = interleaved + static_cast<std::ptrdiff_t>(frame) * channels;
        const int wanted = frame_count - frame;
        QueuedBuffer* head = play_list_.head;
        // Once the head has started, the difference is 0 or negative and copying goes on. For 512
        // frames with the head due in 100, the first pass clears 100 frames and the second copies
        // up to 412.
        const std::int64_t silent_frames =
            head == nullptr ? wanted : std::min<std::int64_t>(wanted, head->start_sample - sample_time);
        if (silent_frames > 0) {
            std::memset(out, 0, static_cast<std::size_t>(silent_frames) * bytesPerFrame());
            frame += static_cast<int>(silent_frames);
            sample_time += silent_frames;
            continue;
        }
        const int taken = static_cast<int>(std::min<std::int64_t>(wanted, head->frame_count - head->frames_taken));
        std::memcpy(out, head->storage.get() + head->frames_taken * bytesPerFrame(),
                    static_cast<std::size_t>(taken) * bytesPerFrame());
        head->frames_taken += taken;
        frame += taken;
        sample_time += taken;
        if (head->frames_taken == head->frame_count) {
            finish(play_list_.popFront());
            ++finished;
        }
    }
    return finished;
}

AudioQueueBuffer* PlayoutQueue::takeFinished() {
    QueuedBuffer* buffer = finished_list_.popFront();
    // Only here does a used buffer become free again, so enqueue refuses one that has finished but
    // has not been taken.
    if (buffer != nullptr) buffer->stage = QueuedBuffer::Stage::free;
    return buffer;
}

AudioTimeStamp PlayoutQueue::currentTime(std::int64_t host_time_100ns) {
    AudioTimeStamp time;
    time.host_time_100ns = host_time_100ns;
    time.valid = state_ != State::stopped;
    if (time.valid) time.sample_time = timeline_.audibleSampleTime(host_time_100ns);
    return time;
}

QueuedBuffer* PlayoutQueue::owned(AudioQueueBuffer& buffer) {
    for (const auto& record : buffers_) {
        if (record.get() == &buffer) return record.get();
    }
    return nullptr;
}

void PlayoutQueue::finish(QueuedBuffer* buffer) {
    buffer->stage = QueuedBuffer::Stage::finished;
    finished_list_.pushBack(buffer);
}

}  // namespace audio
