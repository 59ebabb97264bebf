/*
 * Works out which timeline frame is heard at a host time. anchor pairs the device frame count with
 * a host time, advance adds frames and opens a segment whenever playing changes, and
 * audibleSampleTime extrapolates from the anchor to a device frame and looks that frame up in the
 * segment ring.
 */
#include "playout_timeline.h"

#include <algorithm>

namespace audio {
namespace {

constexpr std::int64_t kHostUnitsPerSecond = 10'000'000;

}  // namespace

PlayoutTimeline::PlayoutTimeline(int sample_rate) : sample_rate_(sample_rate) {}

void PlayoutTimeline::anchor(std::int64_t next_frame_audible_100ns) {
    anchored_ = true;
    anchor_device_frame_ = device_frames_written_;
    anchor_host_time_100ns_ = next_frame_audible_100ns;
}

void PlayoutTimeline::advance(int frame_count, bool playing) {
    // Opened before the count grows, so the segment starts at this block's first device frame.
    if (segments_[newest_segment_].playing != playing) beginSegment(playing);
    device_frames_written_ += frame_count;
    if (playing) write_sample_time_ += frame_count;
}

std::int64_t PlayoutTimeline::audibleSampleTime(std::int64_t host_time_100ns) {
    if (!anchored_) return last_heard_sample_time_;
    // Negative for host times before the anchor: at 48000 Hz, 200,000 units earlier is -960
    // frames.
    const std::int64_t elapsed_frames =
        (host_time_100ns - anchor_host_time_100ns_) * sample_rate_ / kHostUnitsPerSecond;
    // Nothing beyond what has been written can be heard, however late the device's next write is.
    const std::int64_t heard_frame =
        std::clamp<std::int64_t>(anchor_device_frame_ + elapsed_frames, 0, device_frames_written_);
    last_heard_sample_time_ = std::max(last_heard_sample_time_, sampleTimeOfDeviceFrame(heard_frame));
    return last_heard_sample_time_;
}

void PlayoutTimeline::restart() {
    // The device count and the anchor carry on; dropping the old segments makes frames written
    // earlier read as 0.
    write_sample_time_ = 0;
    last_heard_sample_time_ = 0;
    segment_count_ = 0;
    beginSegment(false);
}

std::int64_t PlayoutTimeline::sampleTimeOfDeviceFrame(std::int64_t device_frame) const {
    for (int age = 0; age < segment_count_; ++age) {
        // Adding kSegmentCount keeps the index from going negative: newest 2 at age 5 gives 29.
        const Segment& segment = segments_[(newest_segment_ - age + kSegmentCount) % kSegmentCount];
        if (segment.device_start > device_frame) continue;
        if (!segment.playing) return segment.sample_start;
        return segment.sample_start + (device_frame - segment.device_start);
    }
    // Older than every segment kept: the oldest one's start is the nearest that is known.
    const int oldest = (newest_segment_ - segment_count_ + 1 + kSegmentCount) % kSegmentCount;
    return segments_[oldest].sample_start;
}

void PlayoutTimeline::beginSegment(bool playing) {
    newest_segment_ = (newest_segment_ + 1) % kSegmentCount;
    segments_[newest_segment_] = Segment{device_frames_written_, write_sample_time_, playing};
    segment_count_ = std::min(segment_count_ + 1, kSegmentCount);
}

}  // namespace audio
