// The output stream on the default device. libsoundio's write callback pulls the queue's frames in
// short chunks and writes them in the device's sample format (16-bit or float) and channel layout
// (the queue's own, else the device's with the channels folded onto it).
#pragma once

#include "audio/audio_output_queue.h"
#include "soundio_connection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {

// What the stream plays. Both functions are called on the device's real-time thread.
struct RenderTarget {
    void* context = nullptr;
    // Fill frame_count interleaved frames of the queue's format; the first one becomes audible at
    // the host time given.
    void (*render)(void* context, std::int16_t* interleaved, int frame_count,
                   std::int64_t first_frame_audible_100ns) = nullptr;
    // The stream has failed for good; no more render calls follow.
    void (*failed)(void* context, int soundio_error) = nullptr;
};

class SoundioOutput {
public:
    // Opens (does not start) the stream; null with a one-line reason in error on failure.
    static std::unique_ptr<SoundioOutput> open(const AudioQueueFormat& format, RenderTarget target,
                                               std::string* error);

    SoundioOutput(const SoundioOutput&) = delete;
    SoundioOutput& operator=(const SoundioOutput&) = delete;

    // Starts the write callbacks; may call render before it returns.
    bool start(std::string* error);

    const std::string& name() const { return name_; }

private:
    struct StreamDeleter {
        void operator()(SoundIoOutStream* stream) const { soundio_outstream_destroy(stream); }
    };
    using Stream = std::unique_ptr<SoundIoOutStream, StreamDeleter>;

    SoundioOutput(SoundioConnection connection, const AudioQueueFormat& format, RenderTarget target);

    Stream openStream(SoundIoFormat sample_format, const SoundIoChannelLayout& layout, int* result);
    static void writeCallback(SoundIoOutStream* stream, int frame_count_min, int frame_count_max);
    static void errorCallback(SoundIoOutStream* stream, int soundio_error);
    void write(int frame_count_max);
    void writeToDevice(const SoundIoChannelArea* areas, int first_frame, int frame_count) const;

    SoundioConnection connection_;
    AudioQueueFormat format_;
    RenderTarget target_;
    int device_channels_ = 0;
    bool float_samples_ = false;
    std::vector<std::int16_t> chunk_;
    std::string name_;
    Stream stream_;  // last: destroyed first, it stops the write callbacks that use the rest
};

}  // namespace audio
