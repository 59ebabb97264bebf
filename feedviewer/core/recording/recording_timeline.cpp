/*
 * Turns sender timecodes into positions in a recording: frame indexes for pictures, sample counts
 * for sound. Both timelines measure from an origin and remember how far they have got, so calls to
 * place() must come in arrival order. A timecode that has moved more than the jump limit from the
 * expected position shifts the origin instead of opening a gap, and a missing timecode simply
 * continues from the last position.
 */
#include "core/recording/recording_timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace feedviewer {
namespace {

constexpr std::int64_t kUnitsPerSecond = 10'000'000;

// (units x num / den) rounded to the nearest integer, without overflow for any timecode span.
std::int64_t scaleRounded(std::int64_t units, std::int64_t num, std::int64_t den) {
    return av_rescale_rnd(units, num, den, AV_ROUND_NEAR_INF);
}

}  // namespace

bool timecodeIsMissing(std::int64_t timecode) {
    return timecode == 0 || timecode == std::numeric_limits<std::int64_t>::max();
}

VideoTimeline::VideoTimeline(std::int64_t origin_timecode, int rate_n, int rate_d)
    : origin_(origin_timecode), rateN_(rate_n > 0 ? rate_n : 30), rateD_(rate_d > 0 ? rate_d : 1) {}

// At 30000/1001 a timecode 333667 units after the origin gives 333667 x 30000 / (1001 x 10000000),
// about 1.000001, so index 1. Rounding to the nearest slot absorbs jitter of up to half a frame.
std::int64_t VideoTimeline::gridIndex(std::int64_t timecode) const {
    return scaleRounded(timecode - origin_, rateN_, static_cast<std::int64_t>(rateD_) * kUnitsPerSecond);
}

std::int64_t VideoTimeline::place(std::int64_t timecode) {
    const std::int64_t next = last_ + 1;
    if (timecodeIsMissing(timecode)) return last_ = next;
    const std::int64_t index = gridIndex(timecode);
    // The 10 s limit in frames, 300 at 30/1; it applies in both directions.
    const std::int64_t jump = scaleRounded(kClockJump_100ns, rateN_, static_cast<std::int64_t>(rateD_) * kUnitsPerSecond);
    if (index < next - jump || index > next + jump) {
        // A new clock: this frame follows the last one, and the grid moves with it.
        origin_ = timecode - scaleRounded(next, static_cast<std::int64_t>(rateD_) * kUnitsPerSecond, rateN_);
        return last_ = next;
    }
    // Two frames that round to the same slot still get different indexes, since the second is
    // pushed to the next one. A larger index leaves the slots between unused.
    return last_ = std::max(index, next);
}

std::int64_t VideoTimeline::framesIn(double seconds) const {
    return static_cast<std::int64_t>(std::llround(seconds * rateN_ / rateD_));
}

AudioTimeline::AudioTimeline(std::int64_t origin_timecode, int sample_rate)
    : origin_(origin_timecode), rate_(sample_rate > 0 ? sample_rate : 48000) {}

AudioPlacement AudioTimeline::place(std::int64_t timecode, int samples) {
    AudioPlacement placement;
    if (samples <= 0) return placement;
    if (!timecodeIsMissing(timecode)) {
        const std::int64_t at = scaleRounded(timecode - origin_, rate_, kUnitsPerSecond);
        const std::int64_t jump = scaleRounded(kClockJump_100ns, rate_, kUnitsPerSecond);
        // The first buffer lands exactly; later ones may wander by the timecodes' jitter.
        const std::int64_t tolerance = placed_ ? rate_ / 100 : 0;
        // Positive when sound is missing before this buffer, negative when the buffer starts
        // inside sound already placed.
        const std::int64_t offset = at - next_;
        if (offset > jump || offset < -jump) {
            origin_ = timecode - scaleRounded(next_, kUnitsPerSecond, rate_);  // a new clock: carry on
        } else if (offset > tolerance) {
            placement.silence = offset;
        } else if (offset < -tolerance) {
            // At 48000 Hz with 48000 samples placed, a repeated 960-sample buffer at 47040 has
            // offset -960 and is skipped whole, leaving the position unchanged.
            placement.skip = static_cast<int>(std::min<std::int64_t>(-offset, samples));
        }
    }
    next_ += placement.silence + (samples - placement.skip);
    // A buffer skipped entirely, such as one that ends before the origin, does not count as the
    // first, so the next one is still placed with zero tolerance.
    placed_ = placed_ || placement.skip < samples;
    return placement;
}

}  // namespace feedviewer
