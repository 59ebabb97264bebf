// Audio output queue: plays buffers of interleaved signed 16-bit PCM one after another on the
// default output device (through libsoundio), keeps a timeline of what is being heard and meters
// the levels of what has played.
//
// Timeline. Every queue counts sample frames on its own timeline, which starts at 0 when the queue
// is created or stopped. Buffers are placed on it end to end: a buffer enqueued without a start
// time begins where the queued audio ends (or at the next frame the device takes, when nothing is
// queued); an explicit later start time leaves a gap that plays as silence; an explicit start at or
// before the end of the queued audio plays right after it. The timeline moves only while the queue
// plays; when nothing is queued it goes on with silence. currentTime() gives the frame being heard
// now (the device's latency taken into account) with the host time it belongs to.
//
// Device. The backend is the one RVX_AUDIO_BACKEND names (jack, pulseaudio, alsa, dummy), else the
// first of libsoundio's own order that connects (JACK, PulseAudio, ALSA, then the silent dummy
// output). The device plays the queue's sample rate; a device that cannot take the queue's channel
// count gets the channels folded onto its own. Failures are reported as one line on standard error.
//
// Threads. Every member function may be called from any thread, including from the buffer-done
// callback, except the destructor (dispose), which must not run inside the callback nor alongside
// other calls. The device's real-time thread only copies queued audio; it never calls user code.
//
// Buffer-done callback. Called on a thread that belongs to the queue, one call at a time and in the
// order the buffers finished: once for every accepted enqueue, when the queue has taken the last of
// the buffer's audio (it may still be on its way to the speaker for the device's latency), or when
// reset() or stop() drops the buffer. From the moment the callback is called the buffer is free and
// may be enqueued again, also from inside the callback. No callback runs after dispose has begun;
// buffers still in the queue then get none.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace audio {

struct AudioQueueFormat {
    int sample_rate = 48000;  // frames per second, 1000..768000
    int channel_count = 2;    // 1..32 interleaved channels of 16-bit samples
};

// A buffer belongs to the queue that allocated it and lives until that queue is disposed. The
// queue sets data and capacity_bytes; the owner fills data, sets byte_size (whole frames, at most
// the capacity) and may keep anything in user_data. While queued, the queue reads data: leave it.
struct AudioQueueBuffer {
    void* data = nullptr;
    std::uint32_t capacity_bytes = 0;
    std::uint32_t byte_size = 0;
    std::int64_t user_data = 0;
};

enum class AudioQueueResult : int {
    ok = 0,
    invalidArgument = -1,      // a bad format or capacity
    bufferAlreadyQueued = -2,  // the buffer is queued, or its done callback has not been called yet
    bufferNotOwned = -3,       // the buffer was not allocated by this queue
    invalidBufferSize = -4,    // byte_size is 0, above the capacity or not a whole number of frames
    deviceFailed = -5,         // the output device could not be started (one line on stderr says why)
};

const char* audioQueueResultText(AudioQueueResult result);

struct AudioTimeStamp {
    bool valid = false;               // the queue has been started and not stopped since
    std::int64_t sample_time = 0;     // timeline frame being heard at host_time_100ns
    std::int64_t host_time_100ns = 0; // monotonic host clock (common::hostClock100ns)
};

// Linear levels, full scale 1.0: average is the RMS value, peak the largest magnitude.
struct ChannelLevel {
    float average_power = 0.0f;
    float peak_power = 0.0f;
};

class AudioOutputQueue {
public:
    using BufferDone = void (*)(void* user_data, AudioOutputQueue& queue, AudioQueueBuffer& buffer);

    // Opens the output device for the format. Returns null, after one line on standard error, when
    // the format is invalid or no device can be opened. buffer_done may be null.
    static std::unique_ptr<AudioOutputQueue> create(const AudioQueueFormat& format,
                                                    BufferDone buffer_done, void* user_data);
    ~AudioOutputQueue();  // dispose: closes the device and frees every buffer of the queue

    AudioOutputQueue(const AudioOutputQueue&) = delete;
    AudioOutputQueue& operator=(const AudioOutputQueue&) = delete;

    // A new buffer of capacity_bytes (at least one frame), zero-filled; null on failure.
    AudioQueueBuffer* allocateBuffer(std::uint32_t capacity_bytes);

    // Places the buffer's byte_size bytes on the timeline and gives the frame where they begin.
    AudioQueueResult enqueue(AudioQueueBuffer& buffer, std::int64_t* actual_start_sample = nullptr);
    AudioQueueResult enqueueAt(AudioQueueBuffer& buffer, std::int64_t start_sample,
                               std::int64_t* actual_start_sample = nullptr);

    // Starts the device without playing, so that start() sounds within one device period.
    AudioQueueResult prime();
    // Plays (again): from the stopped, primed or paused state.
    AudioQueueResult start();
    // Holds playback and the timeline; what is queued stays queued. start() resumes.
    AudioQueueResult pause();
    // Drops every queued buffer (each gets its done callback); the state and the timeline go on.
    AudioQueueResult reset();
    // Stops at once: drops every queued buffer, makes the timeline invalid and sets it back to 0.
    AudioQueueResult stop();

    AudioTimeStamp currentTime();

    // The levels of what has played since the last reading (measured as it goes to the device,
    // gaps and starvation silence included, pauses not), one entry per channel up to the queue's
    // channel count; returns how many entries were filled.
    int readLevels(std::span<ChannelLevel> levels);

    const AudioQueueFormat& format() const;
    // Backend and device, as in "PulseAudio: Built-in Audio Analog Stereo".
    const std::string& outputName() const;

private:
    class Impl;
    explicit AudioOutputQueue(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace audio
