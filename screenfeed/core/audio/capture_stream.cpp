/*
 * Opens one input device through libsoundio and passes its sound to the capture loop as
 * interleaved floats. Opening connects, picks the device and settles the format, then creates the
 * ring buffer and starts the callbacks last. From then on read, called by libsoundio, converts
 * device samples and advances the write position, while the capture loop measures, reads and
 * releases frames at the read position. A stream error reaches the loop through an atomic that it
 * polls.
 */
#include "core/audio/capture_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/audio/soundio_context.h"
#include "core/audio/stream_choices.h"

namespace screenfeed {
namespace {

constexpr int kRingBufferSeconds = 10;
constexpr const char* kStreamName = "Screenfeed";
// Without a latency of its own a backend may deliver in whole-second chunks (PulseAudio's default
// fragment is about two seconds); half a capture pass keeps every 40 ms pass supplied.
constexpr double kSoftwareLatencySeconds = 0.02;

// The input device whose id is `device_id`, else the default input; null when there is none.
audio::SoundioDevice findInputDevice(SoundIo* soundio, std::string_view device_id) {
    if (!device_id.empty()) {
        const int count = soundio_input_device_count(soundio);
        for (int i = 0; i < count; ++i) {
            audio::SoundioDevice device(soundio_get_input_device(soundio, i));
            if (device && device->id != nullptr && device_id == device->id) return device;
        }
    }
    const int default_index = soundio_default_input_device_index(soundio);
    if (default_index < 0) return nullptr;
    return audio::SoundioDevice(soundio_get_input_device(soundio, default_index));
}

}  // namespace

std::unique_ptr<CaptureStream> CaptureStream::open(std::string_view device_id, bool all_channels) {
    audio::SoundioContext context = connectSoundio();
    if (!context) return nullptr;
    // Device queries need a flush first: libsoundio has no device list to give before it.
    soundio_flush_events(context.get());

    audio::SoundioDevice device = findInputDevice(context.get(), device_id);
    if (!device) {
        std::fputs("No input devices available.\n", stderr);
        return nullptr;
    }
    std::fprintf(stderr, "Device: %s\n", device->name);
    if (device->probe_error != SoundIoErrorNone) {
        std::fprintf(stderr, "Unable to probe device: %s\n", soundio_strerror(device->probe_error));
        return nullptr;
    }
    std::unique_ptr<CaptureStream> capture(new CaptureStream(std::move(context), std::move(device)));
    // On failure the unique_ptr destroys the half-built object, releasing whatever openStream had
    // already created.
    if (!capture->openStream(all_channels)) return nullptr;
    return capture;
}

CaptureStream::CaptureStream(audio::SoundioContext context, audio::SoundioDevice device)
    : context_(std::move(context)), device_(std::move(device)) {}

// Members go in reverse order of declaration: the stream first, then the ring its callback writes
// to, then the device and last the context.
CaptureStream::~CaptureStream() = default;

bool CaptureStream::openStream(bool all_channels) {
    const StreamChoice choice = chooseStream(*device_, all_channels);
    read_sample_ = sampleReaderFor(choice.format);
    if (read_sample_ == nullptr) {
        std::fprintf(stderr, "unable to open input stream: %s\n", soundio_strerror(SoundIoErrorIncompatibleDevice));
        return false;
    }
    stream_.reset(soundio_instream_create(device_.get()));
    if (!stream_) {
        std::fputs("out of memory C\n", stderr);
        return false;
    }
    SoundIoInStream& stream = *stream_;
    stream.format = choice.format;
    stream.sample_rate = choice.sample_rate;
    stream.layout = choice.layout;
    stream.name = kStreamName;
    stream.read_callback = readCallback;
    stream.overflow_callback = overflowCallback;
    stream.error_callback = errorCallback;
    // The callbacks find the object through this pointer, so it must stay at one address; it lives
    // on the heap and cannot be copied.
    stream.userdata = this;
    // std::clamp requires an upper bound no lower than the lower one, hence the inner max. A
    // device range of 0.05 to 0 gives 0.05 s, and 0.001 to 4 gives 0.02 s.
    stream.software_latency = std::clamp(kSoftwareLatencySeconds, device_->software_latency_min,
                                         std::max(device_->software_latency_min, device_->software_latency_max));

    if (const int error = soundio_instream_open(&stream)) {
        std::fprintf(stderr, "unable to open input stream: %s\n", soundio_strerror(error));
        return false;
    }
    std::fprintf(stderr, "%s %dHz %s interleaved\n", stream.layout.name != nullptr ? stream.layout.name : "(unnamed)",
                 stream.sample_rate, soundio_format_string(stream.format));

    // Sized in float frames, whatever the device's own format: 48,000 Hz stereo needs 48,000 x 8 x
    // 10 = 3,840,000 bytes.
    const int capacity = stream.sample_rate * bytesPerFrame() * kRingBufferSeconds;
    ring_.reset(soundio_ring_buffer_create(context_.get(), capacity));
    if (!ring_) {
        std::fputs("out of memory A\n", stderr);
        return false;
    }
    // Started last, because read may run from here on and uses both the ring and the sample
    // reader.
    if (const int error = soundio_instream_start(&stream)) {
        std::fprintf(stderr, "unable to start input device: %s\n", soundio_strerror(error));
        return false;
    }
    return true;
}

int CaptureStream::framesWaiting() const { return soundio_ring_buffer_fill_count(ring_.get()) / bytesPerFrame(); }

const float* CaptureStream::waitingFrames() const {
    return reinterpret_cast<const float*>(soundio_ring_buffer_read_ptr(ring_.get()));
}

// The count must not exceed framesWaiting, or the read position would pass the write position.
void CaptureStream::releaseFrames(int frame_count) {
    soundio_ring_buffer_advance_read_ptr(ring_.get(), frame_count * bytesPerFrame());
}

void CaptureStream::readCallback(SoundIoInStream* stream, int frame_count_min, int frame_count_max) {
    static_cast<CaptureStream*>(stream->userdata)->read(frame_count_min, frame_count_max);
}

void CaptureStream::overflowCallback(SoundIoInStream* stream) {
    auto* self = static_cast<CaptureStream*>(stream->userdata);
    std::fprintf(stderr, "overflow %d\n", ++self->overflow_count_);
}

// Without this libsoundio aborts the program; the capture loop ends the capture instead.
void CaptureStream::errorCallback(SoundIoInStream* stream, int soundio_error) {
    static_cast<CaptureStream*>(stream->userdata)->stream_error_.store(soundio_error);
}

// The ring buffer's memory is mirrored, so free space from the write position is contiguous.
void CaptureStream::read(int frame_count_min, int frame_count_max) {
    const int bytes_per_frame = bytesPerFrame();
    const int free_frames = soundio_ring_buffer_free_count(ring_.get()) / bytes_per_frame;
    // With too little room nothing is written, and the frames already waiting stay as they are.
    if (free_frames < frame_count_min) {
        std::fputs("ring buffer overflow\n", stderr);
        return;
    }
    auto* out = reinterpret_cast<float*>(soundio_ring_buffer_write_ptr(ring_.get()));
    const int channels = channelCount();
    int frames_left = std::min(free_frames, frame_count_max);
    int frames_written = 0;
    while (frames_left > 0) {
        // Goes in as the frames wanted and comes back as the frames granted. If 480 are wanted and
        // 256 granted, the next turn asks for 224 and writes 256 x channels floats further on.
        int frame_count = frames_left;
        SoundIoChannelArea* areas = nullptr;
        if (const int error = soundio_instream_begin_read(stream_.get(), &areas, &frame_count)) {
            std::fprintf(stderr, "begin read error: %s\n", soundio_strerror(error));
            break;
        }
        // Without this exit a grant of nothing would leave frames_left unchanged and the loop
        // would not end.
        if (frame_count == 0) break;
        float* frames = out + static_cast<std::ptrdiff_t>(frames_written) * channels;
        if (areas == nullptr) {
            std::memset(frames, 0, static_cast<std::size_t>(frame_count) * bytes_per_frame);  // a hole: silence
        } else {
            interleaveAreas(areas, channels, frame_count, read_sample_, frames);
        }
        // Counted before end_read, so frames already copied are still published if that call
        // fails.
        frames_written += frame_count;
        frames_left -= frame_count;
        if (const int error = soundio_instream_end_read(stream_.get())) {
            std::fprintf(stderr, "end read error: %s\n", soundio_strerror(error));
            break;
        }
    }
    // One advance after the copying shows frames to the capture loop only when they are complete,
    // also after an early break.
    soundio_ring_buffer_advance_write_ptr(ring_.get(), frames_written * bytes_per_frame);
}

}  // namespace screenfeed
