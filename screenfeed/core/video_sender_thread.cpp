/*
 * Passes pictures from the display tick to a thread that sends them, through one record guarded by
 * its send lock. handFrameToSender fills the frame buffer and raises newFrame; senderThreadMain
 * wakes, raises busy, sends without the lock, then lowers both. While busy is set nothing else
 * touches the buffer, so a frame offered then is dropped.
 */
#include "core/video_sender_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "capture/prescale.h"
#include "core/frame_rates.h"

namespace screenfeed {
namespace {


}  // namespace

VideoSenderThread::VideoSenderThread(ScreenSender& sender) : sender_(sender) {}

VideoSenderThread::~VideoSenderThread() { stop(); }

void VideoSenderThread::startRVXSenderThread() {
    if (record_) {
        std::printf("startRVXSenderThread called when theRVXSendData is not NULL\n");
        return;
    }
    // The record must exist before the thread starts, because senderThreadMain dereferences it at
    // once.
    record_ = std::make_unique<RVXSendData>();
    CaptureBuffer allocation;
    allocation.allocate();
    record_->frameBuffer = std::move(allocation.pixels);
    try {
        thread_ = std::thread([this] { senderThreadMain(); });
    } catch (const std::system_error&) {
        std::printf("error creating thread.\n");
    }
}

bool VideoSenderThread::handFrameToSender(CaptureBuffer& capture, bool& fresh, std::uint32_t pixel_tag,
                                          int frame_rate_code, bool aspect16x9, bool progressive, bool prescale) {
    if (!record_) {
        startRVXSenderThread();
        return false;
    }
    const int width = capture.width, height = capture.height;
    if (width <= 0 || height <= 0 || !capture.pixels) return false;
    ++offered_;
    RVXSendData& record = *record_;
    std::lock_guard lock(record.sendLock);
    // Returning here leaves `fresh` as it was, so a new capture dropped now is still offered as
    // new on the next tick.
    if (!record.running || record.busy || !record.frameBuffer) {
        ++dropped_;
        return false;
    }
    // A new capture has overwritten the older picture that a trade left in the capture buffer, so
    // that buffer may be read again.
    if (fresh) capture_traded_ = false;
    if (prescale) {
        // The newest picture went to the frame buffer at a trade: wait for the next capture.
        if (capture_traded_) {
            ++dropped_;
            return false;
        }
        prescaleToUYVY(capture.pixels.get(), width, height, record.frameBuffer.get());
        // A 1920x1080 capture goes out as 960x540.
        record.width = width / 2;
        record.height = height / 2;
        record.pixelTag = kPixelTag2VUY;
        frame_holds_capture_ = false;
    } else if (fresh) {
        // Swapping the pointers avoids copying a whole picture while the lock is held.
        std::swap(record.frameBuffer, capture.pixels);
        capture_traded_ = true;
        frame_holds_capture_ = true;
    } else if (!frame_holds_capture_) {
        // After pre-scaled frames: the capture buffer still holds the newest picture.
        const std::size_t bytes =
            std::min(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, kCaptureBufferSize);
        std::memcpy(record.frameBuffer.get(), capture.pixels.get(), bytes);
        frame_holds_capture_ = true;
    }
    if (!prescale) {
        record.width = width;
        record.height = height;
        record.pixelTag = pixel_tag;
    }
    fresh = false;
    // busy is clear here, so a newFrame still set means the previous picture was never taken.
    if (record.newFrame) ++replaced_;
    record.frameRateCode = frame_rate_code;
    record.aspect16x9 = aspect16x9 ? 1 : 0;
    record.progressive = progressive ? 1 : 0;
    record.newFrame = 1;
    record.frameWaiting.notify_one();
    return true;
}

void VideoSenderThread::senderThreadMain() {
    RVXSendData& record = *record_;
    record.running = 1;
    while (record.running) {
        {
            std::unique_lock lock(record.sendLock);
            record.frameWaiting.wait(lock, [&] { return record.newFrame || stop_requested_; });
            if (stop_requested_) break;
            record.busy = 1;
        }
        // The buffer is not written while busy is set, so the send reads it unlocked.
        sender_.sendVideoFrame(record.frameBuffer.get(), record.width, record.height, record.pixelTag,
                               record.frameRateCode, record.aspect16x9 != 0, record.progressive != 0);
        ++sent_;
        // Both flags fall under one lock; no hand-off succeeds while busy is set, so clearing
        // newFrame cannot lose a newer frame.
        std::lock_guard lock(record.sendLock);
        record.busy = 0;
        record.newFrame = 0;
    }
    record.running = 0;
}

void VideoSenderThread::stop() {
    if (record_) {
        // Set under the lock, so the request cannot slip between the thread's check of its wait
        // condition and its sleep, which would leave join waiting forever.
        std::lock_guard lock(record_->sendLock);
        stop_requested_ = true;
    }
    if (record_) record_->frameWaiting.notify_all();
    // Not joinable if the thread was never made or is already joined, so the destructor may call
    // stop again.
    if (thread_.joinable()) thread_.join();
}

HandOffCounts VideoSenderThread::counts() const {
    return {offered_.load(), dropped_.load(), replaced_.load(), sent_.load()};
}

}  // namespace screenfeed
