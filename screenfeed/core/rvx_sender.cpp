/*
 * Makes the SDK sender on first use and hands it video and audio frames. Both sends get their
 * handle from senderHandle, which creates it once under a lock and afterwards returns it without
 * locking. connectionCount and sourceName only look at the handle, so asking for them never
 * creates a sender. Once published, the handle stays the same until the destructor.
 */
#include "core/rvx_sender.h"

#include <cstdio>

#include "common/clock.h"
#include "core/frame_rates.h"

namespace screenfeed {

ScreenSender::~ScreenSender() {
    // The sender goes before the library it belongs to, and the library is shut down only if its
    // start succeeded.
    if (RVXlib_send_instance_t handle = handle_.exchange(nullptr)) RVXlib_send_destroy(handle);
    if (library_initialized_) RVXlib_destroy();
}

RVXlib_send_instance_t ScreenSender::senderHandle() {
    // The usual path takes no lock. The acquire pairs with the release store below, so a thread
    // that sees the handle also sees the finished sender.
    if (RVXlib_send_instance_t handle = handle_.load(std::memory_order_acquire)) return handle;
    std::lock_guard lock(creation_lock_);
    // The other sending thread may have made the sender while this one waited for the lock;
    // without this second look there would be two.
    if (RVXlib_send_instance_t handle = handle_.load()) return handle;
    // A successful start is remembered, so a later failure to create the sender does not start the
    // library again. A failed start is tried again on the next send.
    if (!library_initialized_) library_initialized_ = RVXlib_initialize();
    if (!library_initialized_) return nullptr;
    const RVXlib_send_create_t create{kSourceChannelName, nullptr, true, false};
    RVXlib_send_instance_t created = RVXlib_send_create(&create);
    if (created == nullptr) return nullptr;
    const RVXlib_source_t* name = RVXlib_send_get_source_name(created);
    std::printf("RVXlib_send_create created : %s\n", name && name->p_rvx_name ? name->p_rvx_name : kSourceChannelName);
    std::fflush(stdout);
    handle_.store(created, std::memory_order_release);
    return created;
}

void ScreenSender::sendVideoFrame(const std::uint8_t* data, int width, int height, std::uint32_t pixel_tag,
                                  int frame_rate_code, bool aspect16x9, bool progressive) {
    const PixelLayout layout = pixelLayoutFor(pixel_tag);
    RVXlib_send_instance_t handle = senderHandle();
    if (handle == nullptr) return;
    const FrameRate rate = frameRateForCode(frame_rate_code);
    RVXlib_video_frame_t frame{};
    frame.xres = width;
    frame.yres = height;
    frame.FourCC = layout.fourcc;
    frame.frame_rate_N = rate.numerator;
    frame.frame_rate_D = rate.denominator;
    frame.picture_aspect_ratio =
        aspect16x9 ? 16.0f / 9.0f : static_cast<float>(width) / static_cast<float>(height);
    frame.frame_format_type =
        progressive ? RVXlib_frame_format_type_progressive : RVXlib_frame_format_type_interleaved;
    // Video and audio are stamped from the same clock, in units of 100 ns, so their times can be
    // compared.
    frame.timecode = common::hostClock100ns();
    frame.p_data = layout.fourcc != 0 ? const_cast<std::uint8_t*>(data) : nullptr;
    // For example, 1920 pixels with a shift of 2 give 1920 << 2 = 7680 bytes a line.
    frame.line_stride_in_bytes = layout.fourcc != 0 ? width << layout.stride_shift : 0;
    RVXlib_send_send_video(handle, &frame);
}

void ScreenSender::sendAudioFrame(const float* planar_samples, int channel_count, int sample_rate,
                                   int channel_stride_bytes) {
    RVXlib_send_instance_t handle = senderHandle();
    if (handle == nullptr) return;
    RVXlib_audio_frame_v2_t frame{};
    frame.sample_rate = sample_rate;
    frame.no_channels = channel_count;
    // A float sample takes 4 bytes: a stride of 4096 bytes holds 1024 samples per channel.
    frame.no_samples = channel_stride_bytes / 4;
    frame.timecode = common::hostClock100ns();
    frame.p_data = const_cast<float*>(planar_samples);
    frame.channel_stride_in_bytes = channel_stride_bytes;
    RVXlib_send_send_audio(handle, &frame);
}

int ScreenSender::connectionCount() {
    RVXlib_send_instance_t handle = handle_.load(std::memory_order_acquire);
    return handle ? RVXlib_send_get_no_connections(handle, 0) : 0;
}

std::string ScreenSender::sourceName() {
    RVXlib_send_instance_t handle = handle_.load(std::memory_order_acquire);
    if (handle == nullptr) return {};
    const RVXlib_source_t* name = RVXlib_send_get_source_name(handle);
    // The SDK's text is copied into the returned string, and a missing name gives an empty one.
    return name && name->p_rvx_name ? name->p_rvx_name : std::string();
}

}  // namespace screenfeed
