/*
 * Copies the audio frames handed to it, so that a test on another thread can wait for them and
 * read them. One mutex guards the frames, the hook and the count of sends under way. A send is
 * counted on entry but recorded only after its hook returns, so a held send is not yet among the
 * frames.
 */
#include "recording_sink.h"

#include <chrono>

namespace screenfeed::test {

void RecordingSink::sendAudioFrame(const float* planar, int channel_count, int sample_rate,
                                   int channel_stride_bytes) {
    std::function<void()> action;
    {
        std::lock_guard lock(mutex_);
        if (++sends_under_way_ > 1) overlapped_ = true;
        action = during_send_;
    }
    // Run without the lock: while the hook blocks, a test can still call frames(), and a second
    // send can enter and be noticed as an overlap.
    if (action) action();
    SentFrame frame{channel_count, sample_rate, channel_stride_bytes, {}};
    const int samples = channel_stride_bytes / static_cast<int>(sizeof(float));
    // A stride of 20 bytes is 5 samples, so channel 1 is copied from samples 5 to 9.
    for (int c = 0; c < channel_count; ++c) frame.planes.emplace_back(planar + c * samples, planar + (c + 1) * samples);
    std::lock_guard lock(mutex_);
    --sends_under_way_;
    frames_.push_back(std::move(frame));
    arrived_.notify_all();
}

std::vector<SentFrame> RecordingSink::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

bool RecordingSink::waitForFrames(std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return frames_.size() >= count; });
}

bool RecordingSink::sawOverlappingSends() const {
    std::lock_guard lock(mutex_);
    return overlapped_;
}

void RecordingSink::setDuringSend(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    during_send_ = std::move(action);
}

}  // namespace screenfeed::test
