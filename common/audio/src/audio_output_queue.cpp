/*
 * Passes each public call to an Impl that ties together the callers, the output device's thread
 * and a callback thread. Enqueued buffers enter playout_ under mutex_, and the device thread draws
 * samples from it in render. When buffers finish there, or are dropped by reset or stop, wake_ is
 * posted; the callback thread then takes them out one by one and calls the user's function with
 * the mutex released. Stream errors reach the same thread as an atomic code. create opens the
 * device before handing out the queue, so the other calls use output_ without checking it.
 */
#include "audio/audio_output_queue.h"

#include "common/clock.h"
#include "playout_queue.h"
#include "realtime_mutex.h"
#include "soundio_output.h"
#include "wake_signal.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>

namespace audio {
namespace {

constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 768000;

}  // namespace

const char* audioQueueResultText(AudioQueueResult result) {
    switch (result) {
    case AudioQueueResult::ok: return "no error";
    case AudioQueueResult::invalidArgument: return "invalid argument";
    case AudioQueueResult::bufferAlreadyQueued: return "buffer already queued";
    case AudioQueueResult::bufferNotOwned: return "buffer of another queue";
    case AudioQueueResult::invalidBufferSize: return "buffer size is not a whole number of frames within its capacity";
    case AudioQueueResult::deviceFailed: return "output device failed";
    }
    // Reached for a value outside the enumerators. Having no default label lets the compiler warn
    // when a new result lacks its text.
    return "unknown error";
}

// The queue's state behind one mutex shared with the device thread, the device, and the thread
// that calls the buffer-done callback.
class AudioOutputQueue::Impl {
public:
    Impl(const AudioQueueFormat& format, BufferDone buffer_done, void* user_data)
        : format_(format), buffer_done_(buffer_done), user_data_(user_data), playout_(format) {}

    // A callback under way finishes first; the device goes last, as callbacks may still use it.
    ~Impl() {
        // Set before the post: the other way round, the thread could wake, still read false and go
        // back to waiting, and the join would never end.
        disposing_ = true;
        wake_.post();
        // Not joinable when open failed, as the thread is started only after the device has
        // opened.
        if (callback_thread_.joinable()) callback_thread_.join();
        // Done here and not left to the members' own destruction, which would destroy wake_ before
        // output_ while the device thread could still post to it.
        output_.reset();
    }

    bool open(AudioOutputQueue& owner, std::string* error) {
        // Set before the callback thread exists, since that thread reads it without a lock.
        owner_ = &owner;
        output_ = SoundioOutput::open(format_, RenderTarget{this, render, failed}, error);
        if (!output_) return false;
        callback_thread_ = std::thread([this] { callBack(); });
        return true;
    }

    AudioQueueBuffer* allocateBuffer(std::uint32_t capacity_bytes) {
        if (capacity_bytes < static_cast<std::uint32_t>(playout_.bytesPerFrame())) return nullptr;
        std::unique_ptr<QueuedBuffer> buffer;
        try {
            // Allocated before the lock is taken, so that the device thread never waits for the
            // memory; only handing the buffer to playout_ needs the mutex.
            buffer = std::make_unique<QueuedBuffer>(capacity_bytes);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        std::lock_guard lock(mutex_);
        return &playout_.adopt(std::move(buffer));
    }

    AudioQueueResult enqueue(AudioQueueBuffer& buffer, std::optional<std::int64_t> start_sample,
                             std::int64_t* actual_start_sample) {
        std::lock_guard lock(mutex_);
        return playout_.enqueue(buffer, start_sample, actual_start_sample);
    }

    // The device is started once and then runs until dispose, writing silence while the queue
    // does not play, so that the timeline always has the device's clock under it.
    AudioQueueResult startDevice() {
        // A mutex of its own, because render needs mutex_ and may be called while the device is
        // still starting. A second caller waits here and then finds the device started. After a
        // failure the flag stays false, so the next prime or start tries again.
        std::lock_guard guard(device_start_mutex_);
        if (device_started_) return AudioQueueResult::ok;
        std::string error;
        if (!output_->start(&error)) {
            std::fprintf(stderr, "audio: %s\n", error.c_str());
            return AudioQueueResult::deviceFailed;
        }
        device_started_ = true;
        return AudioQueueResult::ok;
    }

    AudioQueueResult start() {
        // The device comes first, so a failure leaves the playing state as it was. The two mutexes
        // are taken one after the other, never nested.
        const AudioQueueResult result = startDevice();
        if (result != AudioQueueResult::ok) return result;
        std::lock_guard lock(mutex_);
        playout_.play();
        return AudioQueueResult::ok;
    }

    AudioQueueResult pause() {
        std::lock_guard lock(mutex_);
        playout_.pause();
        return AudioQueueResult::ok;
    }

    template <typename Drop>
    AudioQueueResult dropQueued(Drop drop) {
        {
            std::lock_guard lock(mutex_);
            drop(playout_);
        }
        // Posted after the lock is released, so the woken thread need not wait for it. With
        // nothing dropped, the thread finds no buffer and waits again.
        wake_.post();
        return AudioQueueResult::ok;
    }

    AudioTimeStamp currentTime() {
        const std::int64_t now_100ns = common::hostClock100ns();
        std::lock_guard lock(mutex_);
        return playout_.currentTime(now_100ns);
    }

    int readLevels(std::span<ChannelLevel> levels) {
        std::lock_guard lock(mutex_);
        return playout_.takeLevels(levels);
    }

    const AudioQueueFormat& format() const { return format_; }
    // Needs no lock: output_ is set in open and stays the same until dispose.
    const std::string& outputName() const { return output_->name(); }

private:
    static void render(void* context, std::int16_t* interleaved, int frame_count,
                       std::int64_t first_frame_audible_100ns) {
        Impl* self = static_cast<Impl*>(context);
        int finished = 0;
        {
            std::lock_guard lock(self->mutex_);
            finished = self->playout_.render(interleaved, frame_count, first_frame_audible_100ns);
        }
        // Wakes the callback thread only when a buffer has finished, not for every chunk, and once
        // the mutex is free again.
        if (finished > 0) self->wake_.post();
    }

    static void failed(void* context, int soundio_error) {
        Impl* self = static_cast<Impl*>(context);
        // Stored before the post so that the woken thread sees it. A second error before then
        // replaces the first.
        self->stream_error_ = soundio_error;
        self->wake_.post();
    }

    void callBack() {
        for (;;) {
            // A wake does not say what it is for, so disposal, stream errors and finished buffers
            // are each looked at.
            wake_.wait();
            if (disposing_) return;
            // Reads and clears in one step; with a separate load and store, an error arriving
            // between them would be wiped out.
            const int stream_error = stream_error_.exchange(SoundIoErrorNone);
            if (stream_error != SoundIoErrorNone) {
                std::fprintf(stderr, "audio: output \"%s\" failed: %s\n", output_->name().c_str(),
                             soundio_strerror(stream_error));
            }
            callBackFinishedBuffers();
        }
    }

    // Goes on until nothing is left, as one wake can stand for several buffers. The lock covers
    // only the taking: the user's function may enqueue the buffer again, which locks mutex_
    // itself.
    void callBackFinishedBuffers() {
        for (;;) {
            AudioQueueBuffer* buffer = nullptr;
            {
                std::lock_guard lock(mutex_);
                buffer = playout_.takeFinished();
            }
            // Checked before each callback, so disposal does not wait for the rest of the finished
            // buffers.
            if (buffer == nullptr || disposing_) return;
            if (buffer_done_ != nullptr) buffer_done_(user_data_, *owner_, *buffer);
        }
    }

    const AudioQueueFormat format_;
    const BufferDone buffer_done_;
    void* const user_data_;
    AudioOutputQueue* owner_ = nullptr;

    RealtimeMutex mutex_;  // guards playout_; the device thread takes it for each chunk
    PlayoutQueue playout_;

    std::mutex device_start_mutex_;
    bool device_started_ = false;
    std::unique_ptr<SoundioOutput> output_;

    WakeSignal wake_;
    std::atomic<bool> disposing_{false};
    std::atomic<int> stream_error_{SoundIoErrorNone};
    std::thread callback_thread_;
};

std::unique_ptr<AudioOutputQueue> AudioOutputQueue::create(const AudioQueueFormat& format, BufferDone buffer_done,
                                                           void* user_data) {
    if (format.sample_rate < kMinSampleRate || format.sample_rate > kMaxSampleRate || format.channel_count < 1 ||
        format.channel_count > LevelMeter::kMaxChannels) {
        std::fprintf(stderr, "audio: cannot play %d channels at %d Hz (1 to %d channels, %d to %d Hz)\n",
                     format.channel_count, format.sample_rate, LevelMeter::kMaxChannels, kMinSampleRate,
                     kMaxSampleRate);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(format, buffer_done, user_data);
    // Stays valid after the move below, which hands over the pointer and leaves the object where
    // it is.
    Impl& state = *impl;
    // The queue has to exist before open, which stores its address for the callbacks. The private
    // constructor rules out make_unique.
    std::unique_ptr<AudioOutputQueue> queue(new AudioOutputQueue(std::move(impl)));
    std::string error;
    if (!state.open(*queue, &error)) {
        std::fprintf(stderr, "audio: %s\n", error.c_str());
        return nullptr;
    }
    return queue;
}

AudioOutputQueue::AudioOutputQueue(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because deleting Impl needs its full definition, which the header does not have.
AudioOutputQueue::~AudioOutputQueue() = default;

AudioQueueBuffer* AudioOutputQueue::allocateBuffer(std::uint32_t capacity_bytes) {
    return impl_->allocateBuffer(capacity_bytes);
}

AudioQueueResult AudioOutputQueue::enqueue(AudioQueueBuffer& buffer, std::int64_t* actual_start_sample) {
    return impl_->enqueue(buffer, std::nullopt, actual_start_sample);
}

AudioQueueResult AudioOutputQueue::enqueueAt(AudioQueueBuffer& buffer, std::int64_t start_sample,
                                             std::int64_t* actual_start_sample) {
    return impl_->enqueue(buffer, start_sample, actual_start_sample);
}

AudioQueueResult AudioOutputQueue::prime() { return impl_->startDevice(); }

AudioQueueResult AudioOutputQueue::start() { return impl_->start(); }

AudioQueueResult AudioOutputQueue::pause() { return impl_->pause(); }

AudioQueueResult AudioOutputQueue::reset() {
    return impl_->dropQueued([](PlayoutQueue& playout) { playout.reset(); });
}

AudioQueueResult AudioOutputQueue::stop() {
    return impl_->dropQueued([](PlayoutQueue& playout) { playout.stop(); });
}

AudioTimeStamp AudioOutputQueue::currentTime() { return impl_->currentTime(); }

int AudioOutputQueue::readLevels(std::span<ChannelLevel> levels) { return impl_->readLevels(levels); }

const AudioQueueFormat& AudioOutputQueue::format() const { return impl_->format(); }

const std::string& AudioOutputQueue::outputName() const { return impl_->outputName(); }

}  // namespace audio
