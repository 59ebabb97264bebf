// The reconstruction path (low latency off): audio plays from the reconstructor's own queue,
// primed with silence, and the display gets the newest video frame whose arrival the audio clock
// has reached. One instance per session, created and released by the receive thread.
//
// Threads: the receive thread hands audio and video in; the queue's buffer-done callback takes
// audio out; the display tick picks video. Each side's slots are guarded by a lock of their own,
// held only while a slot is copied.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/audio_output_queue.h"

struct RVXlib_video_frame_v2_t;

namespace feedviewer {

struct DisplayCache;
struct ReceptionState;
struct ReceivedAudio;

class RVXStreamReconstructor {
public:
    static constexpr int kSlotCount = 15;
    static constexpr std::size_t kVideoSlotBytes = 58'982'400;
    static constexpr std::size_t kAudioSlotBytes = 262'144;
    static constexpr int kPrimingSamples = 1600;
    static constexpr int kPrimingBuffers = 6;

    // Null when a slot cannot be allocated.
    static std::unique_ptr<RVXStreamReconstructor> create(DisplayCache& display, const ReceptionState& reception);
    ~RVXStreamReconstructor();

    void incomingAudio(const ReceivedAudio& audio);
    void incomingVideo(const RVXlib_video_frame_v2_t& frame);
    void pickFrame();
    bool readLevels(float* peaks, int channels);

private:
    struct VideoSlot {
        std::unique_ptr<std::uint8_t[]> data;
        int width = 0, height = 0, layout = 0, stride = 0;  // stride 0: free
        float aspect = 0.0f;
        bool highDefinition = true;
        std::int64_t time = 0;
    };
    struct AudioSlot {
        std::unique_ptr<float[]> data;
        int sampleRate = 0, channels = 0, samples = 0;  // samples 0: empty
        std::int64_t time = 0;
    };

    RVXStreamReconstructor(DisplayCache& display, const ReceptionState& reception);
    void startQueue();
    void stopQueue();
    static void bufferDone(void* self, audio::AudioOutputQueue& queue, audio::AudioQueueBuffer& buffer);
    void outputBuffer(audio::AudioOutputQueue& queue, audio::AudioQueueBuffer& buffer);

    DisplayCache& display_;
    const ReceptionState& reception_;
    std::atomic<bool> audioStarted_{false};
    std::atomic<bool> queueReady_{false};
    std::atomic<bool> queueRunning_{false};
    bool audioPrimed_ = false;
    bool videoStarted_ = false;
    int sampleRate_ = 48000;
    int channels_ = 2;

    std::mutex audioLock_;
    std::array<AudioSlot, kSlotCount> audioSlots_;
    int audioWriteIndex_ = 0;
    int audioReadIndex_ = 0;

    std::mutex videoLock_;
    std::array<VideoSlot, kSlotCount> videoSlots_;
    int videoWriteIndex_ = 0;

    std::unique_ptr<audio::AudioOutputQueue> queue_;
};

}  // namespace feedviewer
