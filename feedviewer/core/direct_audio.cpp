/*
 * Plays received float audio through an output queue, by way of a ring of 16-bit slots. The
 * receive thread converts each buffer into the slot at writePos_; directOutputCallback copies the
 * slot at readPos_ into a queue buffer and enqueues it. That callback runs when the queue finishes
 * a buffer, and from the writer when an idle buffer is at hand. A slot length of 0 marks an empty
 * slot. The callback takes freeLock_ while it holds readLock_, so code holding freeLock_ must not
 * take readLock_.
 */
#include "core/direct_audio.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/reception_state.h"
#include "core/sample_conversion.h"

namespace feedviewer {
namespace {
// Both count on the queue's sample clock: a buffer due within 960 samples, 20 ms at 48 kHz, is
// offered again for 3840 samples ahead.
constexpr std::int64_t kNearlyEmpty_samples = 960;
constexpr std::int64_t kRefillGap_samples = 3840;
}  // namespace

DirectAudio::DirectAudio(const ReceptionState& reception) : reception_(reception) {
    // Sized once, for 64,000 samples a slot, so that writing never has to allocate.
    for (Slot& slot : audioSlots_) slot.data.resize(kSlotBytes / sizeof(std::int16_t));
}

DirectAudio::~DirectAudio() { stopAudio(); }

void DirectAudio::sessionStarted() {
    resetDirectSlots();
    // A queue that could not be created is tried again only in a new session.
    startFailed_ = false;
}

void DirectAudio::sessionEnded() { stopAudio(); }

void DirectAudio::play(const ReceivedAudio& audio) {
    // The queue is created at the first buffer, since only then are the channel count and sample
    // rate known.
    if (!audioRunning_ && !startFailed_) ensureDirectAudio(audio.channels, audio.sampleRate);
    writeDirectAudio(audio, reception_.useSourceTimestamps != 0 ? audio.timecode : audio.startTime);
}

bool DirectAudio::readLevels(float* peaks, int channels) {
    if (!audioRunning_ || !directQueue_) return false;
    std::array<audio::ChannelLevel, 32> levels{};
    const int filled = directQueue_->readLevels(levels);
    // Channels the queue gave no level for read as silent.
    for (int i = 0; i < channels; ++i) peaks[i] = i < filled ? levels[static_cast<std::size_t>(i)].peak_power : 0.0f;
    return filled > 0;
}

void DirectAudio::ensureDirectAudio(int channels, int sample_rate) {
    if (audioRunning_) stopAudio();
    queueChannels_ = channels;
    queueSampleRate_ = sample_rate;
    startAudio();
}

void DirectAudio::startAudio() {
    if (audioRunning_) stopAudio();
    directQueue_ = audio::AudioOutputQueue::create({queueSampleRate_, queueChannels_}, &DirectAudio::bufferDone, this);
    if (!directQueue_) {
        startFailed_ = true;
        return;
    }
    {
        std::lock_guard lock(freeLock_);
        freeBuffers_.clear();
        for (int i = 0; i < kSlotCount; ++i) {
            // Queue buffers are as large as a slot, so the callback can copy any slot whole. If
            // allocation fails part way, playout runs with the buffers obtained so far.
            audio::AudioQueueBuffer* buffer = directQueue_->allocateBuffer(kSlotBytes);
            if (buffer == nullptr) break;
            buffer->user_data = i;
            freeBuffers_.push_back(buffer);
        }
    }
    primingNeeded_ = true;
    // Set last, since the callback and the writer do nothing until it is true.
    audioRunning_ = true;
}

void DirectAudio::stopAudio() {
    if (audioRunning_) {
        // Cleared before the queue is touched, so that callbacks arriving during the reset and
        // stop return at once.
        audioRunning_ = false;
        directQueue_->reset();
        directQueue_->stop();
        directQueue_.reset();
        std::lock_guard lock(freeLock_);
        // These pointers came from the queue just released and must not outlive it.
        freeBuffers_.clear();
    }
    primingNeeded_ = false;
}

void DirectAudio::resetDirectSlots() {
    std::lock_guard lock(readLock_);
    slotsWrapped_ = false;
    readPos_ = 0;
    writePos_ = 0;
    for (Slot& slot : audioSlots_) slot.length = 0;
}

audio::AudioQueueBuffer* DirectAudio::takeFreeBuffer() {
    std::lock_guard lock(freeLock_);
    if (freeBuffers_.empty()) return nullptr;
    audio::AudioQueueBuffer* buffer = freeBuffers_.back();
    freeBuffers_.pop_back();
    return buffer;
}

void DirectAudio::writeDirectAudio(const ReceivedAudio& audio, std::int64_t start) {
    // While muted nothing enters the ring, and the queue plays out what it already has.
    if (reception_.audioMuted != 0 || !audioRunning_) return;
    Slot& slot = audioSlots_[static_cast<std::size_t>(writePos_)];
    // Read before the slot is overwritten: a length still set means the player has not taken the
    // slot since the last round.
    const bool stillFull = slot.length != 0;
    // A slot holds at most 128,000 bytes: a longer buffer plays its beginning.
    const int channels = queueChannels_;
    // With 2 channels a frame takes 4 bytes, so at most 32,000 frames fit.
    const int frames = std::min(audio.samples, static_cast<int>(kSlotBytes / (2u * static_cast<unsigned>(channels))));
    const int planeFloats = audio.channelStrideBytes / static_cast<int>(sizeof(float));
    for (int c = 0; c < channels; ++c) {
        // The queue keeps the channel count it was created with: channels missing from this buffer
        // are filled with zeros, extra ones are left out.
        const float* plane = c < audio.channels ? audio.planes + static_cast<std::ptrdiff_t>(c) * planeFloats : nullptr;
        for (int i = 0; i < frames; ++i)
            slot.data[static_cast<std::size_t>(i * channels + c)] = plane != nullptr ? directSampleValue(plane[i]) : 0;
    }
    slot.start = start;
    // Two bytes a sample: 1024 frames of 2 channels give 4096.
    slot.length = static_cast<std::uint32_t>(frames * channels * 2);

    // An idle buffer brings no callback of its own, so the writer has to put it back to work. It
    // carries the slot at readPos_, which need not be the one just written.
    if (audio::AudioQueueBuffer* buffer = takeFreeBuffer()) directOutputCallback(*directQueue_, *buffer);
    if (primingNeeded_) {
        if (writePos_ == 0) {
            // Slot 0 sets the reference time. Playout starts at the first later slot that begins
            // at least kStartThreshold_100ns after it; coming round to slot 0 again sets a new
            // reference.
            firstSlotTime_ = start;
            directQueue_->prime();
        } else if (start - firstSlotTime_ < kStartThreshold_100ns) {
            // Times are 100 ns since the epoch: printed whole, never cut to 32 bits.
            std::printf(">>> AudioQueueStart not started thisFrameStart = %" PRId64 ", audioBufferFirstTimestamp = %" PRId64
                        ", offset = %" PRId64 ", threshold = %d\n",
                        start, firstSlotTime_, start - firstSlotTime_, static_cast<int>(kStartThreshold_100ns));
        } else {
            primingNeeded_ = false;
            directQueue_->start();
        }
    }
    if (++writePos_ == kSlotCount) {
        writePos_ = 0;
        slotsWrapped_ = true;
    }
    // The writer has caught up with the player: start over with a primed queue.
    if (slotsWrapped_ && stillFull && !primingNeeded_) {
        // The queue and its buffers are kept, but every slot still waiting is discarded, the one
        // just written included. The next write lands in slot 0, which primes the queue again.
        directQueue_->pause();
        resetDirectSlots();
        primingNeeded_ = true;
    }
}

void DirectAudio::bufferDone(void* self, audio::AudioOutputQueue& queue, audio::AudioQueueBuffer& buffer) {
    static_cast<DirectAudio*>(self)->directOutputCallback(queue, buffer);
}

// Uses the queue it is given, never directQueue_, which stopAudio clears while a callback may run.
void DirectAudio::directOutputCallback(audio::AudioOutputQueue& queue, audio::AudioQueueBuffer& buffer) {
    auto giveBack = [&] {
        std::lock_guard lock(freeLock_);
        freeBuffers_.push_back(&buffer);
    };
    if (!audioRunning_) return;
    // The receive thread hands over a free buffer through here too, beside the queue's thread.
    std::lock_guard lock(readLock_);
    const int position = readPos_;
    Slot& slot = audioSlots_[static_cast<std::size_t>(position)];
    const std::uint32_t length = slot.length;
    if (length == 0) {
        giveBack();  // the next written slot takes it up again
        return;
    }
    std::memcpy(buffer.data, slot.data.data(), length);
    buffer.byte_size = length;
    buffer.user_data = slot.start;
    // The slot is emptied whatever follows, so its audio is lost if the packet is dropped or
    // cannot be enqueued.
    slot.length = 0;
    readPos_ = (position + 1) % kSlotCount;

    // The exchange clears the request as it reads it, so one request drops one packet.
    if (dumpNextPacket_.exchange(false)) {
        std::printf("AudioQueueEnqueueBuffer DUMPING a packet\n");
        giveBack();
        return;
    }
    std::int64_t actualStart = 0;
    audio::AudioQueueResult result = queue.enqueue(buffer, &actualStart);
    const audio::AudioTimeStamp now = queue.currentTime();
    if (result == audio::AudioQueueResult::ok && now.valid) {
        // The buffer just queued starts too far behind the play position. In low-latency mode the
        // next packet is dropped to shorten that delay.
        if (actualStart - now.sample_time > kDropThreshold_samples && reception_.lowLatencyOn != 0) {
            std::printf("kThresholdToDumpAudio\n");
            dumpNextPacket_ = true;
        }
        if (now.sample_time + kNearlyEmpty_samples >= actualStart)
            result = queue.enqueueAt(buffer, now.sample_time + kRefillGap_samples);
    }
    if (result != audio::AudioQueueResult::ok) {
        std::printf("AudioQueueEnqueueBuffer returned error %d\n", static_cast<int>(result));
        // A buffer that is already queued still belongs to the queue; on the free list it could be
        // refilled while waiting to play.
        if (result != audio::AudioQueueResult::bufferAlreadyQueued) giveBack();
    }
}

}  // namespace feedviewer
