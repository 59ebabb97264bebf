// C entry points of the sender.
#include "RVXlib.h"
#include "api/library_state.h"
#include "sender/sender.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The strings in `source` point into `name` and `address`, so neither may change, nor the object
// move, once they are set; living on the heap behind a fixed pointer ensures the latter.
struct RVXlib_send_instance_type {
    std::unique_ptr<rvx::Sender> sender;
    std::string name;
    std::string address;
    RVXlib_source_t source{};
};

namespace {

// Copies no pixels: the result keeps the frame's own data pointer, so the caller's buffer must
// stay valid while the sender uses it.
rvx::VideoSend toVideoSend(const RVXlib_video_frame_v2_t& frame) {
    rvx::VideoSend send;
    send.picture.width = frame.xres;
    send.picture.height = frame.yres;
    send.picture.fourcc = frame.FourCC;
    send.picture.data = frame.p_data;
    // A zero or negative stride means tightly packed rows, so it is worked out from the format and
    // width. A negative width counts as 0 there: xres -5 asks for the bytes of 0 pixels.
    send.picture.stride = frame.line_stride_in_bytes > 0
                              ? frame.line_stride_in_bytes
                              : static_cast<int>(rvx::rowBytes(frame.FourCC, frame.xres > 0 ? frame.xres : 0));
    send.rate_n = frame.frame_rate_N;
    send.rate_d = frame.frame_rate_D;
    send.aspect = frame.picture_aspect_ratio;
    send.frame_format = frame.frame_format_type;
    send.timecode = frame.timecode;
    if (frame.p_metadata) send.metadata = frame.p_metadata;
    return send;
}

}  // namespace

extern "C" {

// Returns null for a missing or empty name and when the sender cannot start. Otherwise the caller
// owns the handle and ends it with RVXlib_send_destroy.
RVXlib_send_instance_t RVXlib_send_create(const RVXlib_send_create_t* settings) {
    if (!settings || !settings->p_rvx_name || !*settings->p_rvx_name) return nullptr;
    const auto config = rvx::libraryConfig();
    // The configured groups are a fallback, not an addition: one group in the settings replaces
    // them all.
    auto groups = rvx::splitList(settings->p_groups);
    if (groups.empty()) groups = config.send_groups;
    auto instance = std::make_unique<RVXlib_send_instance_type>();
    instance->sender = std::make_unique<rvx::Sender>(config, settings->p_rvx_name, groups, settings->clock_video,
                                                     settings->clock_audio);
    std::string error;
    // Returning early here frees the handle and its sender through the unique_ptr.
    if (!instance->sender->start(error)) {
        std::fprintf(stderr, "rvx: cannot create the sender %s: %s\n", settings->p_rvx_name, error.c_str());
        return nullptr;
    }
    instance->name = instance->sender->sourceName();
    instance->address = instance->sender->address();
    // Must follow both assignments above, since assigning a string can move its characters and
    // leave these pointers dangling.
    instance->source = {instance->name.c_str(), instance->address.c_str()};
    return instance.release();
}

// Also ends the life of the source returned by RVXlib_send_get_source_name; a null handle does
// nothing.
void RVXlib_send_destroy(RVXlib_send_instance_t instance) { delete instance; }

// The result lies inside the handle: the caller must not free it or use it after the destroy.
const RVXlib_source_t* RVXlib_send_get_source_name(RVXlib_send_instance_t instance) {
    return instance ? &instance->source : nullptr;
}

void RVXlib_send_send_video_v2(RVXlib_send_instance_t instance, const RVXlib_video_frame_v2_t* frame) {
    if (!instance || !frame) return;
    instance->sender->sendVideo(toVideoSend(*frame));
}

void RVXlib_send_send_video(RVXlib_send_instance_t instance, const RVXlib_video_frame_t* frame) {
    if (!instance || !frame) return;
    // Zeroing leaves p_metadata null, which toVideoSend takes as no metadata; the older frame
    // carries none.
    RVXlib_video_frame_v2_t v2{};
    v2.xres = frame->xres;
    v2.yres = frame->yres;
    v2.FourCC = frame->FourCC;
    v2.frame_rate_N = frame->frame_rate_N;
    v2.frame_rate_D = frame->frame_rate_D;
    v2.picture_aspect_ratio = frame->picture_aspect_ratio;
    v2.frame_format_type = frame->frame_format_type;
    v2.timecode = frame->timecode;
    v2.p_data = frame->p_data;
    v2.line_stride_in_bytes = frame->line_stride_in_bytes;
    instance->sender->sendVideo(toVideoSend(v2));
}

void RVXlib_send_send_audio(RVXlib_send_instance_t instance, const RVXlib_audio_frame_v2_t* frame) {
    if (!instance || !frame) return;
    rvx::AudioSend send;
    send.sample_rate = frame->sample_rate;
    send.channels = frame->no_channels;
    send.samples = frame->no_samples;
    send.timecode = frame->timecode;
    send.data = frame->p_data;
    send.channel_stride_bytes = frame->channel_stride_in_bytes;
    instance->sender->sendAudio(send);
}

void RVXlib_send_send_metadata(RVXlib_send_instance_t instance, const RVXlib_metadata_frame_t* metadata) {
    if (!instance || !metadata) return;
    instance->sender->sendMetadata(metadata->timecode, rvx::metadataText(metadata->p_data, metadata->length));
}

// On every path that returns none, `metadata` is left untouched. Text that is handed out belongs
// to the caller until RVXlib_send_free_metadata.
int RVXlib_send_capture(RVXlib_send_instance_t instance, RVXlib_metadata_frame_t* metadata, uint32_t timeout_in_ms) {
    if (!instance || !metadata) return RVXlib_frame_type_none;
    // Capped because a larger value would turn negative as an int: 0xFFFFFFFF waits at most
    // 2147483647 ms, about 24 days.
    auto message = instance->sender->capture(static_cast<int>(std::min<uint32_t>(timeout_in_ms, INT32_MAX)));
    if (!message) return RVXlib_frame_type_none;
    // Comes from malloc to match the free in RVXlib_send_free_metadata. The extra byte holds the
    // terminator, which `length` leaves out: a text of 5 bytes allocates 6 and reports 5.
    auto* text = static_cast<char*>(std::malloc(message->text.size() + 1));
    if (!text) return RVXlib_frame_type_none;
    std::memcpy(text, message->text.c_str(), message->text.size() + 1);
    metadata->p_data = text;
    metadata->length = static_cast<int>(message->text.size());
    metadata->timecode = message->timecode;
    return RVXlib_frame_type_metadata;
}

// The handle is not used, so text can be freed even after its sender is destroyed. The pointer is
// not cleared, so free each text once.
void RVXlib_send_free_metadata(RVXlib_send_instance_t, const RVXlib_metadata_frame_t* metadata) {
    if (metadata) std::free(metadata->p_data);
}

// The result tells whether the tally changed, not whether it is on; `tally` may be null when only
// that matters.
bool RVXlib_send_get_tally(RVXlib_send_instance_t instance, RVXlib_tally_t* tally, uint32_t timeout_in_ms) {
    if (!instance) return false;
    bool changed = false;
    const auto state = instance->sender->tally(static_cast<int>(std::min<uint32_t>(timeout_in_ms, INT32_MAX)), changed);
    if (tally) {
        tally->on_program = state.on_program;
        tally->on_preview = state.on_preview;
    }
    return changed;
}

int RVXlib_send_get_no_connections(RVXlib_send_instance_t instance, uint32_t timeout_in_ms) {
    if (!instance) return 0;
    return instance->sender->connectionCount(static_cast<int>(std::min<uint32_t>(timeout_in_ms, INT32_MAX)));
}

void RVXlib_send_add_connection_metadata(RVXlib_send_instance_t instance, const RVXlib_metadata_frame_t* metadata) {
    if (!instance || !metadata) return;
    instance->sender->addConnectionMetadata(rvx::metadataText(metadata->p_data, metadata->length));
}

void RVXlib_send_clear_connection_metadata(RVXlib_send_instance_t instance) {
    if (instance) instance->sender->clearConnectionMetadata();
}

}  // extern "C"
