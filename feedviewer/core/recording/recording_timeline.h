// Where received frames and sound land in a recording, from the SDK's timecodes (100 ns units):
// a picture goes to its place on the frame grid of the stream's rational rate and sound to its
// sample position, both from the same origin, so that a 30000/1001 source plays at that rate and
// the sound stays with its pictures. Frames the monitor did not get leave a gap (the picture
// before them stays up); a clock that jumps, as when a source restarts, carries on from where the
// recording is.
#pragma once

#include <cstdint>

namespace feedviewer {

// Timecodes that carry no time: the SDK's "stamp it yourself" value and a zero from a sender
// that sets none.
bool timecodeIsMissing(std::int64_t timecode);

// A clock jump of more than this is a new clock, not lost frames or sound.
inline constexpr std::int64_t kClockJump_100ns = 10LL * 10'000'000;

class VideoTimeline {
public:
    VideoTimeline(std::int64_t origin_timecode, int rate_n, int rate_d);

    // The frame's index on the grid: after the last one placed, never at or before it.
    std::int64_t place(std::int64_t timecode);
    // Frames the grid has room for from the origin up to `seconds`.
    std::int64_t framesIn(double seconds) const;
    std::int64_t nextFrame() const { return last_ + 1; }

private:
    std::int64_t gridIndex(std::int64_t timecode) const;

    std::int64_t origin_;
    int rateN_, rateD_;
    std::int64_t last_ = -1;
};

// What to do with a buffer of sound: `silence` samples of silence go first (sound that did not
// arrive), then the buffer without its first `skip` samples (sound that overlaps what is there).
struct AudioPlacement {
    std::int64_t silence = 0;
    int skip = 0;
    bool operator==(const AudioPlacement&) const = default;
};

class AudioTimeline {
public:
    AudioTimeline(std::int64_t origin_timecode, int sample_rate);

    // Places a buffer of `samples` samples. The first lands exactly at its time; later buffers
    // within 10 ms of where the sound has reached join on without a gap, so that the timecodes'
    // jitter never cuts the sound, while a lost or repeated 20 ms buffer is seen.
    AudioPlacement place(std::int64_t timecode, int samples);
    // Samples from the origin, placed so far.
    std::int64_t nextSample() const { return next_; }
    // Counts samples added without a buffer (silence to the end of the pictures).
    void advance(std::int64_t samples) { next_ += samples; }

private:
    std::int64_t origin_;
    int rate_;
    std::int64_t next_ = 0;
    bool placed_ = false;
};

}  // namespace feedviewer
