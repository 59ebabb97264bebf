// The queue's timeline against the device: which timeline frame each frame handed to the device
// carries, and which device frame is being heard at a host time. The timeline moves only with the
// frames written while playing, so a pause or a stop shows in what is heard once the audio written
// before it has played out. Plain state, locked by its owner; no allocation.
#pragma once

#include <array>
#include <cstdint>

namespace audio {

class PlayoutTimeline {
public:
    explicit PlayoutTimeline(int sample_rate);

    // The device's measure at the start of a write: the next frame written becomes audible at
    // this host time.
    void anchor(std::int64_t next_frame_audible_100ns);

    // frame_count frames go to the device; they carry timeline frames only while playing.
    void advance(int frame_count, bool playing);

    // The timeline frame that the next frame written carries.
    std::int64_t writeSampleTime() const { return write_sample_time_; }

    // The timeline frame being heard at the host time; never goes back until restart().
    std::int64_t audibleSampleTime(std::int64_t host_time_100ns);

    // The timeline begins again at 0 with the next frame written.
    void restart();

private:
    // From device frame device_start on, the frames carry timeline frames from sample_start on
    // (playing) or stand still at sample_start (not playing).
    struct Segment {
        std::int64_t device_start = 0;
        std::int64_t sample_start = 0;
        bool playing = false;
    };
    static constexpr int kSegmentCount = 32;

    std::int64_t sampleTimeOfDeviceFrame(std::int64_t device_frame) const;
    void beginSegment(bool playing);

    int sample_rate_;
    std::int64_t device_frames_written_ = 0;
    std::int64_t write_sample_time_ = 0;
    bool anchored_ = false;
    std::int64_t anchor_device_frame_ = 0;
    std::int64_t anchor_host_time_100ns_ = 0;
    std::int64_t last_heard_sample_time_ = 0;
    std::array<Segment, kSegmentCount> segments_{};  // a ring, newest at newest_segment_
    int newest_segment_ = 0;
    int segment_count_ = 1;
};

}  // namespace audio
