#include "core/on_air_frame.h"

#include <mutex>

namespace patternfeed {
namespace {

// The three fields belong together: a timecode read with another frame's index would put a
// click on the wrong frame.
std::mutex on_air_lock;
OnAirFrame on_air;

}  // namespace

void publishOnAirFrame(const OnAirFrame& frame) {
    std::lock_guard lock(on_air_lock);
    on_air = frame;
}

OnAirFrame onAirFrame() {
    std::lock_guard lock(on_air_lock);
    return on_air;
}

}  // namespace patternfeed
