/*
 * Holds received audio and video in two rings of slots and ties the picture to the sound being
 * played. The first audio buffer opens and primes the output queue; later ones go into audio
 * slots, which the queue's callback interleaves as 16-bit samples and enqueues. Until audio has
 * arrived, video goes straight to the display cache; after that, frames wait in video slots until
 * pickFrame finds them due by the queue's clock. A slot's samples or stride doubles as its full
 * flag, so it is read and changed under the lock of its ring.
 */
#include "core/stream_reconstructor.h"

#include <RVXlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "common/clock.h"
#include "core/audio_output.h"
#include "core/display_cache.h"
#include "core/picture_converter.h"
#include "core/reception_state.h"
#include "core/sample_conversion.h"

namespace feedviewer {
namespace {

constexpr int kReadyWait_ms = 2000;

}  // namespace

// Allocates all slot memory up front, so that storing a frame later needs only a copy: 15 video
// slots of 58,982,400 bytes come to about 885 MB. The non-throwing new turns a shortage into a
// null result, and the unique_ptr frees what was already allocated.
std::unique_ptr<RVXStreamReconstructor> RVXStreamReconstructor::create(DisplayCache& display,
                                                                       const ReceptionState& reception) {
    std::unique_ptr<RVXStreamReconstructor> r(new RVXStreamReconstructor(display, reception));
    for (VideoSlot& slot : r->videoSlots_) {
        slot.data.reset(new (std::nothrow) std::uint8_t[kVideoSlotBytes]);
        if (!slot.data) return nullptr;
    }
    for (AudioSlot& slot : r->audioSlots_) {
        slot.data.reset(new (std::nothrow) float[kAudioSlotBytes / sizeof(float)]);
        if (!slot.data) return nullptr;
    }
    return r;
}

RVXStreamReconstructor::RVXStreamReconstructor(DisplayCache& display, const ReceptionState& reception)
    : display_(display), reception_(reception) {}

RVXStreamReconstructor::~RVXStreamReconstructor() { stopQueue(); }

void RVXStreamReconstructor::stopQueue() {
    // Cleared first, so that a callback arriving during the shutdown returns without enqueuing its
    // buffer again.
    queueRunning_ = false;
    if (queue_) {
        queue_->reset();
        queue_->stop();
        queue_.reset();  // waits for a callback under way, which uses the queue it was given
    }
    // Cleared only once the queue is gone, because a callback under way may still have set it to
    // true.
    queueReady_ = false;
}

void RVXStreamReconstructor::startQueue() {
    stopQueue();
    queue_ = audio::AudioOutputQueue::create({sampleRate_, channels_}, &RVXStreamReconstructor::bufferDone, this);
    if (!queue_) {
        std::printf("AudioQueueNewOutput failed error = %d\n", static_cast<int>(audio::AudioQueueResult::deviceFailed));
        return;
    }
    // Set before any buffer is enqueued, since outputBuffer returns without refilling its buffer
    // while this is false.
    queueRunning_ = true;
    // Silence of 1600 x channels frames per buffer, so that the queue starts some way ahead.
    const std::uint32_t silenceBytes = std::min<std::uint32_t>(
        static_cast<std::uint32_t>(2 * channels_ * kPrimingSamples * channels_), kAudioSlotBytes);
    // For stereo, 2 x 2 x 1600 x 2 gives 12,800 bytes a buffer, which is 3200 frames of 16-bit
    // samples; six buffers last 400 ms at 48 kHz. From ten channels on, the size is capped at
    // kAudioSlotBytes. A failed allocation only shortens this lead.
    for (int i = 0; i < kPrimingBuffers; ++i) {
        audio::AudioQueueBuffer* buffer = queue_->allocateBuffer(kAudioSlotBytes);
        if (buffer == nullptr) {
            std::printf("!!! AudioQueueAllocateBuffer failed error %d !!\n", static_cast<int>(audio::AudioQueueResult::invalidArgument));
            continue;
        }
        buffer->byte_size = silenceBytes;
        std::printf("!!! AudioQueueEnqueueBuffer !!\n");
        const audio::AudioQueueResult result = queue_->enqueue(*buffer);
        if (result != audio::AudioQueueResult::ok)
            std::printf("AudioQueueEnqueueBuffer returned ERROR %d\n", static_cast<int>(result));
    }
    const audio::AudioQueueResult started = queue_->start();
    if (started != audio::AudioQueueResult::ok) {
        std::printf("AudioQueueStart returned ERROR %d\n", static_cast<int>(started));
        return;
    }
    // Polls the queue's clock 20,000 times with 100 µs pauses, so for at least two seconds, and
    // holds up the receive thread meanwhile. If the clock has not moved by then, queueReady_ stays
    // false until a callback sets it.
    for (int waited = 0; waited < kReadyWait_ms * 10; ++waited) {
        const audio::AudioTimeStamp now = queue_->currentTime();
        if (now.valid && now.sample_time != 0) {
            queueReady_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// Audio is stored only once the queue is ready. The first buffer therefore supplies just its
// sample rate and channel count and is not itself played.
void RVXStreamReconstructor::incomingAudio(const ReceivedAudio& audio) {
    if (queueReady_) {
        std::lock_guard lock(audioLock_);
        sampleRate_ = audio.sampleRate;
        channels_ = audio.channels;
        AudioSlot& slot = audioSlots_[static_cast<std::size_t>(audioWriteIndex_)];
        // While muted, outputBuffer takes nothing out, so a full slot is expected and not
        // reported.
        if (slot.samples != 0 && reception_.audioMuted == 0)
            std::printf("RVXStreamReconstructorIncomingRVXAudio - OVERRUN, audioWriteIndex = %d\n", audioWriteIndex_);
        // A buffer larger than a slot is not copied; the slot plays what it held before.
        const std::size_t bytes = static_cast<std::size_t>(audio.channels) * audio.samples * sizeof(float);
        if (bytes <= kAudioSlotBytes) {
            const int planeFloats = audio.channelStrideBytes / static_cast<int>(sizeof(float));
            for (int c = 0; c < audio.channels; ++c)
                std::memcpy(slot.data.get() + static_cast<std::size_t>(c) * audio.samples,
                            audio.planes + static_cast<std::ptrdiff_t>(c) * planeFloats,
                            static_cast<std::size_t>(audio.samples) * sizeof(float));
        }
        slot.sampleRate = audio.sampleRate;
        slot.channels = audio.channels;
        slot.samples = audio.samples;
        slot.time = reception_.useSourceTimestamps != 0 ? audio.timecode : common::hostClock100ns();
        audioWriteIndex_ = (audioWriteIndex_ + 1) % kSlotCount;
    }
    // Happens once per instance and outside audioLock_: startQueue can wait for seconds, and the
    // callback needs that lock in the meantime.
    if (!audioPrimed_) {
        std::printf("RVXStreamReconstructorIncomingRVXAudio -PRIMING AUDIO START\n");
        sampleRate_ = audio.sampleRate;
        channels_ = audio.channels;
        audioStarted_ = true;
        audioPrimed_ = true;
        startQueue();
    }
}

void RVXStreamReconstructor::bufferDone(void* self, audio::AudioOutputQueue& queue, audio::AudioQueueBuffer& buffer) {
    static_cast<RVXStreamReconstructor*>(self)->outputBuffer(queue, buffer);
}

void RVXStreamReconstructor::outputBuffer(audio::AudioOutputQueue& queue, audio::AudioQueueBuffer& buffer) {
    if (reception_.audioMuted != 0 || !queueRunning_) return;  // the buffer leaves circulation
    queueReady_ = true;
    auto* out = static_cast<std::int16_t*>(buffer.data);
    {
        std::lock_guard lock(audioLock_);
        AudioSlot& slot = audioSlots_[static_cast<std::size_t>(audioReadIndex_)];
        const std::size_t bytes = static_cast<std::size_t>(slot.samples) * slot.channels * 2;
        if (slot.samples != 0 && slot.channels == channels_ && bytes <= buffer.capacity_bytes) {
            buffer.byte_size = static_cast<std::uint32_t>(bytes);
            // From one plane per channel to interleaved: with 1600 stereo samples, sample 3 of
            // channel 1 moves from data[1603] to out[7].
            for (int i = 0; i < slot.samples; ++i)
                for (int c = 0; c < slot.channels; ++c)
                    out[i * slot.channels + c] =
                        reconstructedSampleValue(slot.data[static_cast<std::size_t>(c) * slot.samples + i]);
        } else {
            if (slot.samples == 0) std::printf("RVXStreamReconstructorAudioEngineOutputBufferCallback data underrun\n");
            // 1024 bytes a channel are 512 frames of 16-bit silence, about 10.7 ms at 48 kHz; the
            // buffer stays in circulation although there is nothing to play.
            buffer.byte_size = static_cast<std::uint32_t>(channels_ * 1024);
            std::memset(buffer.data, 0, buffer.byte_size);
        }
        slot.samples = 0;
        audioReadIndex_ = (audioReadIndex_ + 1) % kSlotCount;
    }
    const audio::AudioQueueResult result = queue.enqueue(buffer);
    if (result != audio::AudioQueueResult::ok)
        std::printf("AudioQueueEnqueueBuffer returned error %d\n", static_cast<int>(result));
}

// Writes all `channels` entries, with 0 where the queue gave no level; without a queue, `peaks` is
// left untouched.
bool RVXStreamReconstructor::readLevels(float* peaks, int channels) {
    if (!queue_) return false;
    std::array<audio::ChannelLevel, 32> levels{};
    const int filled = queue_->readLevels(levels);
    for (int i = 0; i < channels; ++i) peaks[i] = i < filled ? levels[static_cast<std::size_t>(i)].peak_power : 0.0f;
    return filled > 0;
}

void RVXStreamReconstructor::incomingVideo(const RVXlib_video_frame_v2_t& frame) {
    videoStarted_ = true;
    const int layout = layoutForFourCC(frame.FourCC);
    if (layout < 0) return;
    const int bytesPerPixel = layout == kLayoutBGRA ? 4 : 2;
    const int stride = frame.line_stride_in_bytes != 0 ? frame.line_stride_in_bytes : frame.xres * bytesPerPixel;
    const bool highDefinition =
        sourceIsHighDefinition(frame.xres, frame.yres, frame.frame_format_type, reception_.lowBandwidthOn != 0);
    if (!audioStarted_) {  // no sound yet: show at once
        cacheVideoFrame(display_, frame.p_data, frame.xres, frame.yres, stride, layout, frame.picture_aspect_ratio,
                        reception_.force16x9On != 0, highDefinition);
        return;
    }
    // P216 has a chroma plane as large as its luma plane, hence the doubling: at 1920 x 1080 with
    // a stride of 3840, that is 8,294,400 bytes.
    const std::size_t bytes =
        static_cast<std::size_t>(frame.yres) * static_cast<std::size_t>(stride) * (layout == kLayoutP216 ? 2 : 1);
    std::lock_guard lock(videoLock_);
    VideoSlot& slot = videoSlots_[static_cast<std::size_t>(videoWriteIndex_)];
    if (slot.stride != 0) std::printf("RVXStreamReconstructorIncomingRVXVideo - OVERRUN\n");
    // A frame that does not fit leaves the slot free and the write index where it is, so the next
    // frame goes into the same slot.
    if (bytes > kVideoSlotBytes || frame.yres <= 0) {
        slot.stride = 0;
        return;
    }
    std::memcpy(slot.data.get(), frame.p_data, bytes);
    slot.width = frame.xres;
    slot.height = frame.yres;
    slot.layout = layout;
    slot.aspect = frame.picture_aspect_ratio;
    slot.highDefinition = highDefinition;
    slot.stride = stride;
    // pickFrame compares this with the host time of the audio clock, so a source timecode has to
    // share that time base.
    slot.time = reception_.useSourceTimestamps != 0 ? frame.timecode : common::hostClock100ns();
    videoWriteIndex_ = (videoWriteIndex_ + 1) % kSlotCount;
}

// Shows the newest frame that is due and drops the older ones. With frames at 100, 500 and 900 and
// the audio clock at 600, 500 is shown, 100 is dropped and 900 waits for a later call.
void RVXStreamReconstructor::pickFrame() {
    if (!audioStarted_ || !queue_) return;
    const audio::AudioTimeStamp now = queue_->currentTime();
    if (!now.valid) return;
    const std::int64_t audioNow = now.host_time_100ns;
    std::lock_guard lock(videoLock_);
    VideoSlot* chosen = nullptr;
    for (VideoSlot& slot : videoSlots_) {
        if (slot.stride == 0 || slot.time > audioNow) continue;
        if (chosen == nullptr || slot.time > chosen->time) chosen = &slot;
    }
    for (VideoSlot& slot : videoSlots_) {
        if (&slot == chosen || slot.stride == 0 || slot.time > audioNow) continue;
        std::printf("Disposing Video Frame\n");
        slot.stride = 0;
    }
    if (chosen == nullptr) return;
    // The lock stays held during this call, as incomingVideo could otherwise overwrite the slot
    // being read; the slot is freed only afterwards.
    cacheVideoFrame(display_, chosen->data.get(), chosen->width, chosen->height, chosen->stride, chosen->layout,
                    chosen->aspect, reception_.force16x9On != 0, chosen->highDefinition);
    chosen->stride = 0;
}

}  // namespace feedviewer
