// Where captured sound goes: the RVX sender's audio send in the program, a recorder in tests.
#pragma once

namespace screenfeed {

class AudioFrameSink {
public:
    virtual ~AudioFrameSink() = default;

    // Called on the capture thread, once per pass (about 40 ms of sound). `planar` holds
    // `channel_count` planes of 32-bit float samples, plane c starting `channel_stride_bytes` x c
    // bytes in; samples per channel = channel_stride_bytes / 4. The buffer is valid only during the
    // call. A slow sink delays the next pass; the ring buffer holds ten seconds. The level meter is
    // taken by AudioCapture from what was handed here; the sink need not compute it.
    virtual void sendAudioFrame(const float* planar, int channel_count, int sample_rate, int channel_stride_bytes) = 0;
};

}  // namespace screenfeed
