/*
 * Picks the parameters of a capture stream from what the device reports. Rate, format and layout
 * are chosen independently, each by trying preferred values first and then falling back on the
 * device's own lists. The choosers keep no state, so the same device description gives the same
 * choice again.
 */
#include "core/audio/stream_choices.h"

#include <cstdio>

namespace screenfeed {
namespace {

// The order is the ranking, as chooseSampleFormat stops at the first supported entry. Each entry
// has a reader in sampleReaderFor, so a format added here needs one there too.
constexpr SoundIoFormat kFormatPreference[] = {
    SoundIoFormatFloat32LE, SoundIoFormatFloat32BE, SoundIoFormatS32LE,     SoundIoFormatS32BE,
    SoundIoFormatS24LE,     SoundIoFormatS24BE,     SoundIoFormatS16LE,     SoundIoFormatS16BE,
    SoundIoFormatFloat64LE, SoundIoFormatFloat64BE, SoundIoFormatU32LE,     SoundIoFormatU32BE,
    SoundIoFormatU24LE,     SoundIoFormatU24BE,     SoundIoFormatU16LE,     SoundIoFormatU16BE,
    SoundIoFormatS8,        SoundIoFormatU8,
};

constexpr int kPreferredRates[] = {48000, 44100};
// Used when the device supports no preferred rate and lists no ranges either.
constexpr int kRateWithoutRanges = 48000;

// libsoundio's query functions take a non-const device but only read it.
SoundIoDevice* queried(const SoundIoDevice& device) { return const_cast<SoundIoDevice*>(&device); }

SoundIoChannelLayout firstLayout(const SoundIoDevice& device) {
    // A device that lists no layouts still has a current one to offer.
    return device.layout_count > 0 ? device.layouts[0] : device.current_layout;
}

SoundIoChannelLayout chooseWidestLayout(const SoundIoDevice& device) {
    std::printf("Device %s has %d layouts\n", device.name, device.layout_count);
    // An index into the device's layouts; -1 until one within the limit is found.
    int widest = -1;
    for (int i = 0; i < device.layout_count; ++i) {
        const int channels = device.layouts[i].channel_count;
        std::printf("Layout #%d = %d ch\n", i + 1, channels);
        // The strict comparison keeps the first of equally wide layouts: with 2, 8, 32 and 8
        // channels the second is taken, because 32 is over the limit and the last 8 is not wider.
        if (channels <= kMaxCaptureChannels && (widest < 0 || channels > device.layouts[widest].channel_count)) {
            widest = i;
        }
    }
    // Standard output is buffered in full when it goes to a pipe or file, so without the flush the
    // list could appear much later.
    std::fflush(stdout);
    return widest >= 0 ? device.layouts[widest] : firstLayout(device);
}

}  // namespace

int chooseSampleRate(const SoundIoDevice& device) {
    for (const int rate : kPreferredRates) {
        if (soundio_device_supports_sample_rate(queried(device), rate)) return rate;
    }
    // A device whose first range is 8000 to 32000 Hz gets 32000.
    if (device.sample_rate_count > 0) return device.sample_rates[0].max;
    return kRateWithoutRanges;
}

SoundIoFormat chooseSampleFormat(const SoundIoDevice& device) {
    for (const SoundIoFormat format : kFormatPreference) {
        if (soundio_device_supports_format(queried(device), format)) return format;
    }
    // A device without formats yields SoundIoFormatInvalid, for which sampleReaderFor returns
    // null.
    return device.format_count > 0 ? device.formats[0] : SoundIoFormatInvalid;
}

SoundIoChannelLayout chooseCaptureLayout(const SoundIoDevice& device, bool all_channels) {
    if (all_channels) return chooseWidestLayout(device);
    const SoundIoChannelLayout* stereo = soundio_channel_layout_get_builtin(SoundIoChannelLayoutIdStereo);
    if (soundio_device_supports_layout(queried(device), stereo)) return *stereo;
    return firstLayout(device);
}

StreamChoice chooseStream(const SoundIoDevice& device, bool all_channels) {
    return StreamChoice{chooseSampleRate(device), chooseSampleFormat(device),
                        chooseCaptureLayout(device, all_channels)};
}

int sentChannelCount(int stream_channels, bool all_channels) {
    // Without all_channels a stream of 6 channels sends 2, while a mono stream still sends 1.
    return all_channels || stream_channels < 3 ? stream_channels : 2;
}

}  // namespace screenfeed
