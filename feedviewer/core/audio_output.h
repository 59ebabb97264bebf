// Where the receive thread hands the audio it receives: the playout engine of the program. All
// calls come from the receive thread.
#pragma once

#include <cstdint>

namespace feedviewer {

struct ReceivedAudio {
    const float* planes;  // planar 32-bit float
    int channelStrideBytes;
    int channels;
    int samples;
    int sampleRate;
    std::int64_t timecode;   // the source's, 100 ns units
    std::int64_t startTime;  // on the session's audio timeline, 100 ns units
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual void sessionStarted() = 0;
    virtual void play(const ReceivedAudio& audio) = 0;
    // Peak level of each channel as the queue plays it, linear; false when nothing plays.
    virtual bool readLevels(float* peaks, int channels) = 0;
    virtual void sessionEnded() = 0;
};

// The session's audio timeline: the first buffer starts now, each later one where the previous
// one ended. Durations in 100 ns units, truncated.
struct AudioTimeline {
    bool started = false;
    std::int64_t nextStart = 0;
    std::int64_t lastDuration = 0;

    std::int64_t startOf(int samples, int sample_rate, std::int64_t now) {
        nextStart = started ? nextStart + lastDuration : now;
        started = true;
        lastDuration = sample_rate > 0 ? static_cast<std::int64_t>(samples) * 10'000'000 / sample_rate : 0;
        return nextStart;
    }
};

}  // namespace feedviewer
