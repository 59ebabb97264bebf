// The hand-off from the display tick to the sender thread, and the sender thread itself, over the
// one send record (`theRVXSendData`).
//
// Threads: handFrameToSender runs on the display tick's thread; the sender thread owns the video
// send. A frame offered while the thread is sending is dropped (so the display's refresh rate is
// brought down to the frame rate); a frame waiting and not yet taken is replaced by the newer one.
// The send lock guards the flags and the frame buffer; the SDK call is made outside it. The idle
// thread sleeps until a frame is handed over, so a frame goes out on the refresh that offered it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "capture/capture_types.h"
#include "core/rvx_sender.h"

namespace screenfeed {

struct RVXSendData {
    std::atomic<int> running{0};
    std::atomic<int> busy{0};
    std::atomic<int> newFrame{0};
    // Allocated as the capture buffer is, so that the two can trade places.
    decltype(CaptureBuffer::pixels) frameBuffer;
    int width = 0;
    int height = 0;
    std::uint32_t pixelTag = 0;
    int frameRateCode = 0;
    int aspect16x9 = 0;
    int progressive = 0;
    std::mutex sendLock;
    // Wakes the idle sender thread when a frame is handed over (or it is asked to stop).
    std::condition_variable frameWaiting;
};

// What happened to the frames offered so far, for the readings.
struct HandOffCounts {
    std::int64_t offered = 0;   // hand-offs with a picture, the sender thread running or not
    std::int64_t dropped = 0;   // offered while the thread was sending (or not yet running)
    std::int64_t replaced = 0;  // waiting and never taken, replaced by a newer frame
    std::int64_t sent = 0;      // sent by the sender thread
};

class VideoSenderThread {
public:
    explicit VideoSenderThread(ScreenSender& sender);
    ~VideoSenderThread();  // stop()
    VideoSenderThread(const VideoSenderThread&) = delete;
    VideoSenderThread& operator=(const VideoSenderThread&) = delete;

    // Creates the send record and starts the thread; "startRVXSenderThread called when
    // theRVXSendData is not NULL" when it exists already. A thread that cannot be made prints
    // "error creating thread." and the record stays, so no frame is sent in this run.
    void startRVXSenderThread();
    bool started() const { return record_ != nullptr; }

    // Hands the picture in `capture` (read under its lock, which the caller holds) to the sender
    // thread; the first call starts the thread and sends nothing. `fresh` says the picture was
    // captured since the last hand-off: such a picture trades places with the frame buffer instead
    // of being copied (the capture buffer then holds an older picture, which the next capture
    // overwrites), and `fresh` is cleared. A picture that is not fresh is in the frame buffer
    // already and is sent again as it is. With `prescale` (the caller decides by prescaleApplies)
    // the picture is halved into UYVY in the frame buffer instead. Returns whether it was taken.
    bool handFrameToSender(CaptureBuffer& capture, bool& fresh, std::uint32_t pixel_tag, int frame_rate_code,
                           bool aspect16x9, bool progressive, bool prescale = false);

    // Ends the thread's loop and joins it; the record stays, so later frames are dropped.
    void stop();

    HandOffCounts counts() const;

private:
    void senderThreadMain();

    ScreenSender& sender_;
    std::unique_ptr<RVXSendData> record_;
    // Under the send lock: whether the frame buffer holds the newest capture as it was captured
    // (not pre-scaled), and whether the capture buffer holds an older picture since a trade.
    bool frame_holds_capture_ = false;
    bool capture_traded_ = false;
    std::thread thread_;
    std::atomic<bool> stop_requested_{false};
    std::atomic<std::int64_t> offered_{0}, dropped_{0}, replaced_{0}, sent_{0};
};

}  // namespace screenfeed
