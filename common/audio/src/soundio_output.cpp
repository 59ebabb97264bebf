/*
 * Opens a libsoundio stream on the default output and feeds it from a render callback. open picks
 * a sample format, checks the rate and tries the queue's own channel count before the device's;
 * start then lets libsoundio call writeCallback, which reaches write through the stream's
 * userdata. write has the target fill chunk_ one piece at a time, and writeToDevice converts each
 * piece into the device's channel areas. Formats, channel counts and the size of chunk_ are
 * settled before start, so the real-time thread reads them without locking.
 */
#include "soundio_output.h"

#include "channel_fold.h"
#include "common/clock.h"

#include <algorithm>
#include <cmath>

namespace audio {
namespace {

// Short enough for the direct path's latency rules, long enough for a loaded machine.
constexpr double kTargetDeviceLatency_s = 0.04;
// At 48000 Hz a full chunk lasts about 10.7 ms; the target is told an audible time once per chunk.
constexpr int kChunkFrames = 512;
constexpr int kStandardLayoutChannels = 8;
constexpr std::int64_t kHostUnitsPerSecond = 10'000'000;

// The standard layout for the channel count, or numbered auxiliary channels beyond 7.1.
SoundIoChannelLayout layoutForChannels(int channel_count) {
    if (channel_count <= kStandardLayoutChannels) {
        if (const SoundIoChannelLayout* standard = soundio_channel_layout_get_default(channel_count)) {
            return *standard;
        }
    }
    SoundIoChannelLayout layout{};
    layout.name = "Auxiliary";
    layout.channel_count = channel_count;
    for (int channel = 0; channel < channel_count; ++channel) {
        layout.channels[channel] = static_cast<SoundIoChannelId>(SoundIoChannelIdAux0 + channel);
    }
    return layout;
}

// The layout in use now comes first, then the first one listed; null leaves open without a
// fallback.
const SoundIoChannelLayout* deviceLayout(const SoundIoDevice& device) {
    if (device.current_layout.channel_count > 0) return &device.current_layout;
    if (device.layout_count > 0) return &device.layouts[0];
    return nullptr;
}

}  // namespace

SoundioOutput::SoundioOutput(SoundioConnection connection, const AudioQueueFormat& format, RenderTarget target)
    : connection_(std::move(connection)), format_(format), target_(target),
      chunk_(static_cast<std::size_t>(kChunkFrames) * format.channel_count) {
    name_ = std::string(soundio_backend_name(connection_.context->current_backend)) + ": " +
            connection_.device->name;
}

std::unique_ptr<SoundioOutput> SoundioOutput::open(const AudioQueueFormat& format, RenderTarget target,
                                                   std::string* error) {
    SoundioConnection connection = connectDefaultOutput(error);
    if (!connection.device) return nullptr;
    // The object must be at its final address before openStream, which stores this in the stream's
    // userdata.
    std::unique_ptr<SoundioOutput> output(new SoundioOutput(std::move(connection), format, target));
    SoundIoDevice* device = output->connection_.device.get();

    SoundIoFormat sample_format = SoundIoFormatS16NE;
    // 16-bit is tried first because it is the queue's own sample format and needs no scaling.
    if (!soundio_device_supports_format(device, SoundIoFormatS16NE)) {
        if (!soundio_device_supports_format(device, SoundIoFormatFloat32NE)) {
            *error = "output \"" + output->name_ + "\" takes neither 16-bit nor float samples";
            return nullptr;
        }
        sample_format = SoundIoFormatFloat32NE;
        output->float_samples_ = true;
    }
    if (!soundio_device_supports_sample_rate(device, format.sample_rate)) {
        *error = "output \"" + output->name_ + "\" does not play " + std::to_string(format.sample_rate) + " Hz";
        return nullptr;
    }

    int result = SoundIoErrorNone;
    const SoundIoChannelLayout wanted = layoutForChannels(format.channel_count);
    output->stream_ = output->openStream(sample_format, wanted, &result);
    const SoundIoChannelLayout* fallback = deviceLayout(*device);
    // A second try is made only with another channel count, and result then describes that later
    // attempt. Six queue channels on a stereo device open as two, and foldedSample adds channels
    // 0, 2 and 4 into device channel 0.
    if (!output->stream_ && fallback != nullptr && fallback->channel_count != wanted.channel_count) {
        output->stream_ = output->openStream(sample_format, *fallback, &result);
    }
    if (!output->stream_) {
        *error = "cannot open output \"" + output->name_ + "\" for " + std::to_string(format.channel_count) +
                 " channels at " + std::to_string(format.sample_rate) + " Hz: " + soundio_strerror(result);
        return nullptr;
    }
    // Taken from the stream, since either layout may have been opened; writeToDevice loops over
    // this count.
    output->device_channels_ = output->stream_->layout.channel_count;
    return output;
}

SoundioOutput::Stream SoundioOutput::openStream(SoundIoFormat sample_format, const SoundIoChannelLayout& layout,
                                                int* result) {
    Stream stream(soundio_outstream_create(connection_.device.get()));
    if (!stream) {
        *result = SoundIoErrorNoMem;
        return nullptr;
    }
    const SoundIoDevice& device = *connection_.device;
    stream->format = sample_format;
    stream->sample_rate = format_.sample_rate;
    stream->layout = layout;
    // A maximum of 0 is treated as no stated range. With a range of 0.01 to 0.02 s, the 0.04 s
    // target becomes 0.02 s.
    stream->software_latency = device.software_latency_max > 0.0
                                   ? std::clamp(kTargetDeviceLatency_s, device.software_latency_min,
                                                device.software_latency_max)
                                   : kTargetDeviceLatency_s;
    stream->name = "Playback";
    stream->userdata = this;
    stream->write_callback = writeCallback;
    stream->error_callback = errorCallback;
    *result = soundio_outstream_open(stream.get());
    // libsoundio can open the stream yet report here that the layout was refused; counting that as
    // a failure lets open try the fallback layout.
    if (*result == SoundIoErrorNone && stream->layout_error != SoundIoErrorNone) *result = stream->layout_error;
    if (*result != SoundIoErrorNone) return nullptr;
    return stream;
}

bool SoundioOutput::start(std::string* error) {
    const int result = soundio_outstream_start(stream_.get());
    if (result == SoundIoErrorNone) return true;
    *error = "cannot start output \"" + name_ + "\": " + soundio_strerror(result);
    return false;
}

void SoundioOutput::writeCallback(SoundIoOutStream* stream, int /*frame_count_min*/, int frame_count_max) {
    static_cast<SoundioOutput*>(stream->userdata)->write(frame_count_max);
}

void SoundioOutput::errorCallback(SoundIoOutStream* stream, int soundio_error) {
    const SoundioOutput* output = static_cast<SoundioOutput*>(stream->userdata);
    output->target_.failed(output->target_.context, soundio_error);
}

// Fills all the device will take: the target latency bounds how much that is.
void SoundioOutput::write(int frame_count_max) {
    double latency_s = 0.0;
    // Without a latency figure, the first frame is taken to be audible at once.
    if (soundio_outstream_get_latency(stream_.get(), &latency_s) != SoundIoErrorNone) latency_s = 0.0;
    const std::int64_t audible_100ns =
        common::hostClock100ns() + std::llround(latency_s * static_cast<double>(kHostUnitsPerSecond));
    int written = 0;
    // begin_write may lower frame_count below what was asked, so one callback can take several
    // rounds.
    while (written < frame_count_max) {
        int frame_count = frame_count_max - written;
        SoundIoChannelArea* areas = nullptr;
        if (soundio_outstream_begin_write(stream_.get(), &areas, &frame_count) != SoundIoErrorNone) return;
        if (frame_count <= 0) return;
        // A grant of 1200 frames becomes chunks of 512, 512 and 176.
        for (int done = 0; done < frame_count; done += kChunkFrames) {
            const int chunk_frames = std::min(kChunkFrames, frame_count - done);
            // Latency is read once per callback, so later chunks add their distance from its first
            // frame: at 48000 Hz, frame 512 is heard 106,666 units later.
            const std::int64_t offset_100ns =
                static_cast<std::int64_t>(written + done) * kHostUnitsPerSecond / format_.sample_rate;
            target_.render(target_.context, chunk_.data(), chunk_frames, audible_100ns + offset_100ns);
            writeToDevice(areas, done, chunk_frames);
        }
        if (soundio_outstream_end_write(stream_.get()) != SoundIoErrorNone) return;
        written += frame_count;
    }
}

void SoundioOutput::writeToDevice(const SoundIoChannelArea* areas, int first_frame, int frame_count) const {
    for (int frame = 0; frame < frame_count; ++frame) {
        const std::int16_t* source = chunk_.data() + static_cast<std::ptrdiff_t>(frame) * format_.channel_count;
        for (int channel = 0; channel < device_channels_; ++channel) {
            // ptr and the byte step are given per channel, so the same loop serves interleaved and
            // planar devices.
            char* target = areas[channel].ptr + static_cast<std::ptrdiff_t>(first_frame + frame) * areas[channel].step;
            const std::int16_t sample = foldedSample(source, format_.channel_count, channel, device_channels_);
            // -32768 becomes -1.0 and 32767 just under 1.0.
            if (float_samples_) {
                *reinterpret_cast<float*>(target) = static_cast<float>(sample) / 32768.0f;
            } else {
                *reinterpret_cast<std::int16_t*>(target) = sample;
            }
        }
    }
}

}  // namespace audio
