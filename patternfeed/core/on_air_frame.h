// The picture the video thread is sending, as the audio thread needs it to place the sync
// clicks: written before each send, read at each audio tick.
#pragma once

#include <cstdint>

namespace patternfeed {

// Its animation frame (-1 for any other picture), its timecode, and the timecode units from one
// frame to the next (0 when frames are not paced).
struct OnAirFrame {
    int animation_frame = -1;
    std::int64_t timecode = 0;
    double frame_interval = 0.0;
};

void publishOnAirFrame(const OnAirFrame& frame);
OnAirFrame onAirFrame();

}  // namespace patternfeed
