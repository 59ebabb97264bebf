// The record shared by the picture submitter (main thread) and the video sender thread.
//
// Hand-over: the submitter clears `ready`, takes `submit_mutex`, waits for `busy` to drop, copies
// the picture in and sets `ready`. The video thread sets `busy` before it reads the buffer and
// clears it after, without the mutex. `ready` stays set after a send, so the last picture is
// sent again and again until another replaces it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/picture_format.h"
#include "core/sender_engine.h"

namespace patternfeed {

// The largest picture: 3840 x 2160 at 4 bytes a pixel.
inline constexpr std::size_t kSenderBufferBytes = 3840u * 2160u * 4u;

struct SenderControl {
    std::atomic<int> running{0};
    std::atomic<int> busy{0};
    std::atomic<int> ready{0};
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kSenderBufferBytes]};
    int width = 0;
    int height = 0;
    PixelFormat pixel_format = PixelFormat::UYVY;
    int frame_rate_code = 0;
    int frame_format = 0;
    int animation_frame = kNotAnimationFrame;
    std::mutex submit_mutex;
};

}  // namespace patternfeed
