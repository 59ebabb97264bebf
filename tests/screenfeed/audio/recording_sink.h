// A sink that keeps what the capture sends, for the tests to read.
#pragma once

#include "core/audio/audio_frame_sink.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace screenfeed::test {

struct SentFrame {
    int channel_count = 0;
    int sample_rate = 0;
    int channel_stride_bytes = 0;
    std::vector<std::vector<float>> planes;
};

class RecordingSink : public AudioFrameSink {
public:
    void sendAudioFrame(const float* planar, int channel_count, int sample_rate, int channel_stride_bytes) override;

    std::vector<SentFrame> frames() const;
    // Waits (generously) until `count` frames have arrived.
    bool waitForFrames(std::size_t count);
    // Set while a send is under way on any thread; a second one at the same time is recorded.
    bool sawOverlappingSends() const;
    // Runs inside each send, before it is recorded; for holding the capture thread in a send.
    void setDuringSend(std::function<void()> action);

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<SentFrame> frames_;
    std::function<void()> during_send_;
    int sends_under_way_ = 0;
    bool overlapped_ = false;
};

}  // namespace screenfeed::test
