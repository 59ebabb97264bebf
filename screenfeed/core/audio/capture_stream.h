// One open input stream: the device, libsoundio's stream on it and the ring buffer that its read
// callback fills with interleaved float frames for the capture loop to drain.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "audio/soundio_backend.h"
#include "core/audio/sample_format.h"

namespace screenfeed {

class CaptureStream {
public:
    // Connects, opens and starts the input device whose id is `device_id` (the default input when
    // none has it), printing what it opened; null after one line on standard error on failure.
    static std::unique_ptr<CaptureStream> open(std::string_view device_id, bool all_channels);

    ~CaptureStream();
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    void flushEvents() { soundio_flush_events(context_.get()); }

    int channelCount() const { return stream_->layout.channel_count; }
    int sampleRate() const { return stream_->sample_rate; }

    // Whole interleaved frames waiting in the ring buffer, from its read position; the capture
    // loop hands them on and then releases them.
    int framesWaiting() const;
    const float* waitingFrames() const;
    void releaseFrames(int frame_count);

    // The stream failed for good (a device unplugged, the server gone); 0 while it runs.
    int streamError() const { return stream_error_.load(); }

private:
    struct RingBufferDeleter {
        void operator()(SoundIoRingBuffer* ring) const { soundio_ring_buffer_destroy(ring); }
    };
    struct StreamDeleter {
        void operator()(SoundIoInStream* stream) const { soundio_instream_destroy(stream); }
    };

    CaptureStream(audio::SoundioContext context, audio::SoundioDevice device);

    bool openStream(bool all_channels);
    int bytesPerFrame() const { return channelCount() * static_cast<int>(sizeof(float)); }

    static void readCallback(SoundIoInStream* stream, int frame_count_min, int frame_count_max);
    static void overflowCallback(SoundIoInStream* stream);
    static void errorCallback(SoundIoInStream* stream, int soundio_error);
    void read(int frame_count_min, int frame_count_max);

    audio::SoundioContext context_;
    audio::SoundioDevice device_;
    std::unique_ptr<SoundIoRingBuffer, RingBufferDeleter> ring_;
    SampleToFloat read_sample_ = nullptr;
    std::atomic<int> overflow_count_{0};
    std::atomic<int> stream_error_{0};
    std::unique_ptr<SoundIoInStream, StreamDeleter> stream_;  // last: destroyed first, it ends the callbacks
};

}  // namespace screenfeed
