// Timecodes of the video frames sent. A clocked sender lets frame k go at origin + k frame
// intervals, the origin set by its first frame and set again when the rate changes or the
// sender falls more than a second behind; the timeline counts the same way, so that each frame's
// timecode is the moment it goes on air, known before the send. The audio's sync clicks are
// placed by these timecodes.
#pragma once

#include <cstdint>

#include "core/engine_settings.h"

namespace patternfeed {

class VideoTimeline {
public:
    // Timecode (100 ns units of the wall clock) of the frame about to be sent at `now` with a
    // frame-rate code; an unclocked code's frame goes at once.
    std::int64_t nextFrame(std::int64_t now, int frame_rate_code);

    // Timecode units from one frame to the next with a frame-rate code; 0 for the unpaced
    // benchmark.
    static double frameInterval(int frame_rate_code);

    // A new sender starts a new timeline.
    void restart() { frames_ = -1; }

private:
    std::int64_t due(std::int64_t frame) const;

    std::int64_t origin_ = 0;
    std::int64_t frames_ = -1;  // frames counted since the origin; -1 before the first
    int numerator_ = 0;
    int denominator_ = 0;
};

}  // namespace patternfeed
