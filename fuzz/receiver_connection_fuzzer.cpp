// A sender's side of a connection, any bytes at all, fed to a real Receiver's connection reader
// through a socket pair. Checked: the reader ends soon after the bytes do; it reads no further
// than the first header that its state refuses (a welcome first, then only downstream types, a
// ring offer only when its hello asked for one); and every frame it hands to the application
// carries values the application may use as they are.
#include "connection_fuzzing.h"
#include "picture/picture.h"
#include "receiver/receiver.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

using namespace rvx;

namespace {

constexpr auto kEndWithin = std::chrono::seconds(3);

void checkVideo(const RVXlib_video_frame_v2_t& v) {
    if (!isValidPicture(v.FourCC, v.xres, v.yres) || !v.p_data ||
        v.line_stride_in_bytes != static_cast<int>(rowBytes(v.FourCC, v.xres)) || v.frame_rate_D < 1 ||
        v.frame_rate_N < 0 || !(v.picture_aspect_ratio > 0.0f) || v.frame_format_type < 0 || v.frame_format_type > 3) {
        std::abort();
    }
}

void checkAudio(const RVXlib_audio_frame_v2_t& a) {
    if (a.sample_rate < 1 || a.sample_rate > wire::kMaxAudioSampleRate || a.no_channels < 1 ||
        a.no_channels > wire::kMaxAudioChannels || a.no_samples < 1 || a.no_samples > wire::kMaxAudioSamples ||
        a.channel_stride_in_bytes != a.no_samples * 4 || !a.p_data) {
        std::abort();
    }
}

// Takes every frame the reader queued, checking each before it is freed.
void drain(Receiver& receiver) {
    for (;;) {
        RVXlib_video_frame_v2_t video{};
        RVXlib_audio_frame_v2_t audio{};
        RVXlib_metadata_frame_t metadata{};
        const int type = receiver.capture(&video, &audio, &metadata, 0);
        if (type == RVXlib_frame_type_video) {
            checkVideo(video);
            std::free(video.p_data);
            std::free(const_cast<char*>(video.p_metadata));
        } else if (type == RVXlib_frame_type_audio) {
            checkAudio(audio);
            std::free(audio.p_data);
        } else if (type == RVXlib_frame_type_metadata) {
            if (!metadata.p_data || static_cast<int>(std::strlen(metadata.p_data)) != metadata.length) std::abort();
            std::free(metadata.p_data);
        } else if (type != RVXlib_frame_type_status_change) {
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::FedConnection fed(data, size);
    // Without an address or a name the receiver's own thread only waits; the connection runs here.
    Receiver receiver(Config{}, ReceiverSettings{});
    const auto start = std::chrono::steady_clock::now();
    receiver.runConnection(std::move(fed.connection), "fuzz");
    if (std::chrono::steady_clock::now() - start > kEndWithin) std::abort();

    const std::string replies = fed.replies();
    if (replies.size() < wire::kHeaderBytes || replies[0] != 1) std::abort();  // the hello goes first
    const bool offered_shared = replies.find(std::string(wire::kSharedCodecName) + "\n") != std::string::npos;
    const auto later = offered_shared ? wire::kDownstream.with(wire::MessageType::shared_ring) : wire::kDownstream;
    const std::size_t consumed = size - fed.unread();
    if (consumed > fuzzing::readableBytes(data, size, wire::kBeforeWelcome, later)) std::abort();
    drain(receiver);
    return 0;
}
