// The one RVX sender of the program, "Screenfeed" (announced as "MACHINE (Screenfeed)"). It is
// made by whichever of the video and audio sends comes first and lives until the engine ends.
//
// Threads: sendVideoFrame runs on the sender thread and sendAudioFrame on the audio capture
// thread, at the same time; creation happens once under its own lock. connectionCount may be
// called from any thread.
#pragma once

#include <RVXlib.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace screenfeed {

inline constexpr const char* kSourceChannelName = "Screenfeed";

class ScreenSender {
public:
    ScreenSender() = default;
    ~ScreenSender();  // destroys the SDK sender; no send may still be running
    ScreenSender(const ScreenSender&) = delete;
    ScreenSender& operator=(const ScreenSender&) = delete;

    // Declares the frame from the pixel-tag and frame-rate tables, a 16:9 or width/height aspect,
    // progressive or interlaced, stamped with the host's monotonic clock, and sends it. With video
    // clocking on, returns when the frame's time at its rate has come. A frame whose tag is
    // unknown is not sent. Dropped when the sender cannot be made (tried again next time).
    void sendVideoFrame(const std::uint8_t* data, int width, int height, std::uint32_t pixel_tag, int frame_rate_code,
                        bool aspect16x9, bool progressive);

    // Planar 32-bit float channels, `channel_stride_bytes` apart; samples per channel = stride / 4.
    // Dropped when the sender cannot be made.
    void sendAudioFrame(const float* planar_samples, int channel_count, int sample_rate, int channel_stride_bytes);

    // Receivers connected now; 0 before the sender exists.
    int connectionCount();
    // The full name the SDK announces; empty before the sender exists.
    std::string sourceName();

private:
    RVXlib_send_instance_t senderHandle();

    std::mutex creation_lock_;
    std::atomic<RVXlib_send_instance_t> handle_{nullptr};
    bool library_initialized_ = false;  // under creation_lock_
};

}  // namespace screenfeed
