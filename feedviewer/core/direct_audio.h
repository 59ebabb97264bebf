// The direct audio path (low latency): each received buffer is converted into one of 16 slots and
// the output queue plays the slots in turn. Playback starts once 40 ms of audio are queued; a
// queue more than 6400 samples ahead drops one packet; a writer that catches up with the player
// (an overrun) pauses, empties the slots and primes again.
//
// Threads: play, sessionStarted and sessionEnded come from the receive thread; the queue's
// buffer-done callback runs on the queue's own thread. Slot lengths hand the slots over (non-zero
// = full); the free queue buffers are kept under a small lock. The slots are read (by the
// callback, and by the receive thread when it hands a free buffer over) and reset under another,
// so that no slot is played twice.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/audio_output_queue.h"
#include "core/audio_output.h"

namespace feedviewer {

struct ReceptionState;

class DirectAudio final : public AudioOutput {
public:
    static constexpr int kSlotCount = 16;
    static constexpr std::uint32_t kSlotBytes = 128'000;
    static constexpr std::int64_t kStartThreshold_100ns = 400'000;  // 40 ms
    static constexpr std::int64_t kDropThreshold_samples = 6400;

    explicit DirectAudio(const ReceptionState& reception);
    ~DirectAudio() override;

    void sessionStarted() override;
    void play(const ReceivedAudio& audio) override;
    bool readLevels(float* peaks, int channels) override;
    void sessionEnded() override;

    bool audioRunning() const { return audioRunning_; }

private:
    struct Slot {
        std::atomic<std::uint32_t> length{0};  // bytes; 0 = empty
        std::vector<std::int16_t> data;
        std::int64_t start = 0;
    };

    void ensureDirectAudio(int channels, int sample_rate);
    void startAudio();
    void stopAudio();
    void resetDirectSlots();
    void writeDirectAudio(const ReceivedAudio& audio, std::int64_t start);
    void directOutputCallback(audio::AudioOutputQueue& queue, audio::AudioQueueBuffer& buffer);
    static void bufferDone(void* self, audio::AudioOutputQueue& queue, audio::AudioQueueBuffer& buffer);
    audio::AudioQueueBuffer* takeFreeBuffer();

    const ReceptionState& reception_;
    std::unique_ptr<audio::AudioOutputQueue> directQueue_;
    int queueChannels_ = 0;
    int queueSampleRate_ = 0;
    std::array<Slot, kSlotCount> audioSlots_;
    int writePos_ = 0;
    std::mutex readLock_;  // taken before freeLock_
    std::atomic<int> readPos_{0};
    bool slotsWrapped_ = false;
    bool primingNeeded_ = false;
    std::int64_t firstSlotTime_ = 0;
    std::atomic<bool> audioRunning_{false};
    bool startFailed_ = false;  // no device for this session: not tried again until the next
    std::atomic<bool> dumpNextPacket_{false};
    std::mutex freeLock_;
    std::vector<audio::AudioQueueBuffer*> freeBuffers_;
};

}  // namespace feedviewer
