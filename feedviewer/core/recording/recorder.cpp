/*
 * Carries pictures and sound from the receive thread to the file through two pools of reusable
 * slots. pushVideo and pushAudio take a free slot, copy the frame into it without the lock and
 * queue its index. recordingThread takes the entries in order, hands them to Run and then frees
 * the slot; Run turns timecodes into places in the file. lock_ guards the free lists and the ring,
 * while the generation number keeps a slot taken during one recording out of the next. stop lets
 * the queue drain, and finish also waits for the thread.
 */
#include "core/recording/recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>

#include "core/display_cache.h"
#include "core/recording/media_file_writer.h"
#include "core/recording/recording_format.h"
#include "core/recording/recording_timeline.h"

namespace feedviewer {
namespace {

using Clock = std::chrono::steady_clock;

// Pictures waiting for the encoder: at most 32 (half a second at 60 fps, room for the encoder's
// start), and at most this much memory (46 1080p UYVY pictures, five 2160p P216 ones).
constexpr int kVideoSlots = 32;
constexpr std::size_t kQueuedPictureBudget = 192u << 20;
// 1.3 s of the usual 20 ms buffers.
constexpr int kAudioSlots = 64;
// How long the first picture waits for the first sound to decide whether the file has sound.
constexpr auto kSoundDecision = std::chrono::milliseconds(500);
// How long the end waits for the sound that belongs to the last pictures of a timed recording.
constexpr auto kLastSoundWait = std::chrono::milliseconds(500);

int quietLayout(std::uint32_t four_cc) {
    switch (four_cc) {
    case RVXlib_FourCC_type_UYVY: return kLayoutUYVY;
    case RVXlib_FourCC_type_BGRA: return kLayoutBGRA;
    case RVXlib_FourCC_type_P216: return kLayoutP216;
    default: return -1;
    }
}

// Drops the padding at the end of each row: a 1920-pixel UYVY row has 3840 bytes, so with a stride
// of 4096 it reads at 0, 4096, 8192 and writes at 0, 3840, 7680.
void copyRows(std::uint8_t* to, const std::uint8_t* from, int rows, std::size_t row_bytes, std::size_t stride) {
    for (int row = 0; row < rows; ++row) std::memcpy(to + row * row_bytes, from + row * stride, row_bytes);
}

}  // namespace

// Belongs to one thread at a time, so its fields need no lock. The vector keeps its capacity on
// reuse, so pictures of a steady size stop allocating.
struct Recorder::VideoSlot {
    std::vector<std::uint8_t> bytes;  // packed rows; P216 as its two planes
    int width = 0, height = 0, layout = 0, rateN = 0, rateD = 0, formatType = 0;
    float aspect = 0.0f;
    bool highDefinition = true;
    std::int64_t timecode = 0;
};

struct Recorder::PendingField {
    std::vector<std::uint8_t> bytes;  // packed rows of each plane
    int width = 0, height = 0, layout = -1;
    std::int64_t timecode = 0;
    bool waiting = false;
};

struct Recorder::AudioSlot {
    std::vector<float> samples;  // planar, `count` a channel
    int sampleRate = 0, channels = 0, count = 0;
    std::int64_t timecode = 0;
};

std::string recordingEndText(const RecordingSummary& summary) {
    char length[64];
    std::snprintf(length, sizeof length, "%.2f s, %lld frames", summary.seconds, static_cast<long long>(summary.framesRecorded));
    std::string text;
    switch (summary.end) {
    case RecordingEnd::Stopped: text = "Recording stopped: "; break;
    case RecordingEnd::TimeLimit: text = "Recording complete: "; break;
    case RecordingEnd::SourceLost: text = "Recording ended, the source was lost: "; break;
    case RecordingEnd::NothingReceived: return "Nothing was recorded (no picture arrived); " + summary.path + " was not kept";
    case RecordingEnd::Failed: return "Recording failed: " + summary.reason + " (" + summary.path + ", " + length + " kept)";
    }
    text += summary.path + " (" + length;
    if (summary.framesLeftOut > 0) text += ", " + std::to_string(summary.framesLeftOut) + " left out";
    return text + ")";
}

// One recording, on the recording thread: from the frames in the order they came to the file.
class Recorder::Run {
public:
    // The calls go create, begin, then picture and sound, and close last. format_ may be a
    // reference because it points into a table that lives as long as the program.
    Run(RecordingRequest request, const RecordingFormat& format) : request_(std::move(request)), writer_(format), format_(format) {}

    std::string create() { return writer_.create(request_.path); }
    bool begun() const { return writer_.begun(); }
    bool done() const { return done_.has_value(); }
    const std::string& path() const { return request_.path; }

    // The header goes out with the first picture, with sound when any arrived by then.
    void begin(const VideoSlot& first, int audio_rate, int audio_channels) {
        RecordedVideoFormat video;
        video.width = first.width;
        video.height = first.height;
        video.layout = first.layout;
        video.rateN = first.rateN > 0 ? first.rateN : 30;
        video.rateD = first.rateD > 0 ? first.rateD : 1;
        const int common = std::gcd(video.rateN, video.rateD);  // 30000/1200 is written 25/1
        video.rateN /= common;
        video.rateD /= common;
        video.interlaced = first.formatType == RVXlib_frame_format_type_interleaved;
        video.aspect = first.aspect;
        video.colour = colourSystemFor(first.highDefinition, first.height);
        RecordedAudioFormat audio{audio_rate, audio_channels};
        // A failed header sets done_, and the recording thread leaves its loop before picture or
        // sound could use the timelines, which are still empty.
        if (fail(writer_.begin(video, audio_channels > 0 ? &audio : nullptr))) return;
        video_ = video;
        videoTimeline_.emplace(first.timecode, video.rateN, video.rateD);
        if (audio_channels > 0) {
            audio_ = audio;
            audioTimeline_.emplace(first.timecode, audio_rate);
            if (writer_.recordedChannels() < audio_channels)
                std::fprintf(stderr, "recording: %s carries %d of the %d sound channels\n", format_.description,
                             writer_.recordedChannels(), audio_channels);
        }
        if (request_.seconds > 0.0) frameLimit_ = videoTimeline_->framesIn(request_.seconds);
        std::fprintf(stderr, "recording started: %s (%s, %dx%d%s at %d/%d, %s)\n", request_.path.c_str(),
                     format_.description, video.width, video.height, video.interlaced ? " interlaced" : "", video.rateN,
                     video.rateD, audio_channels > 0 ? (std::to_string(audio_channels) + " channels at " + std::to_string(audio_rate) + " Hz").c_str() : "no sound");
    }

    void picture(const VideoSlot& slot) {
        if (videoComplete_) return;
        const std::int64_t index = videoTimeline_->place(slot.timecode);
        // Indexes start at 0: with a limit of 250, index 249 is the last one written, and the
        // first picture placed at 250 or later completes the video without being written. The time
        // noted here starts the wait for the sound still due.
        if (frameLimit_ > 0 && index >= frameLimit_) {
            videoComplete_ = true;
            videoCompleteAt_ = Clock::now();
            return;
        }
        if (!notedSizeChange_ && (slot.width != video_.width || slot.height != video_.height)) {
            notedSizeChange_ = true;
            std::fprintf(stderr, "recording: the source changed to %dx%d; its pictures are scaled to %dx%d\n", slot.width,
                         slot.height, video_.width, video_.height);
        }
        if (fail(writer_.writePicture(slot.bytes.data(), slot.width, slot.height, slot.layout, index))) return;
        ++summary_.framesRecorded;
        lastFrame_ = index;
    }

    void sound(const AudioSlot& slot) {
        if (!audioTimeline_ || slot.count <= 0) return;
        if (slot.sampleRate != audio_.sampleRate || slot.channels != audio_.channels) {
            if (!notedSoundChange_)
                std::fprintf(stderr, "recording: the sound changed to %d channels at %d Hz; it is not recorded\n",
                             slot.channels, slot.sampleRate);
            notedSoundChange_ = true;
            return;
        }
        const std::int64_t before = audioTimeline_->nextSample();
        const AudioPlacement placement = audioTimeline_->place(slot.timecode, slot.count);
        const std::int64_t limit = soundLimit();
        std::int64_t at = before;
        std::int64_t silence = placement.silence;
        // Silence and samples are both cut at the limit. With a limit of 480000, a position of
        // 479000, 500 of silence and 960 samples, all the silence goes in, then clamp(500, 0, 960)
        // = 500 samples, ending at 480000. Past the limit the difference is negative and both
        // become 0.
        if (limit > 0) silence = std::clamp<std::int64_t>(limit - at, 0, silence);
        if (silence > 0 && fail(writer_.writeSilence(silence))) return;
        at += silence;
        int count = slot.count - placement.skip;
        if (limit > 0) count = static_cast<int>(std::clamp<std::int64_t>(limit - at, 0, count));
        if (count > 0 &&
            fail(writer_.writeSound(slot.samples.data() + placement.skip, slot.count, slot.channels, count)))
            return;
        soundWritten_ = std::max(soundWritten_, at + count);
    }

    // A timed recording is over once its pictures are and the sound has caught up with them, or
    // stopped coming.
    void checkTimeLimit() {
        // Asked on each turn of the recording thread, so the wait for sound also runs out when
        // nothing more arrives. soundLimit is above 0 once the video is complete, because only a
        // set frameLimit_ completes it.
        if (done() || !videoComplete_) return;
        if (!audioTimeline_ || soundWritten_ >= soundLimit() || Clock::now() - videoCompleteAt_ > kLastSoundWait)
            done_ = RecordingEnd::TimeLimit;
    }

    void end(RecordingEnd end) {
        if (!done_) done_ = end;
    }

    // Finishes or removes the file; the sound runs to the end of the pictures.
    RecordingSummary close(std::int64_t frames_left_out) {
        summary_.path = request_.path;
        summary_.framesLeftOut = frames_left_out;
        if (!writer_.begun()) {
            writer_.discard();
            summary_.end = done_ == RecordingEnd::Failed ? RecordingEnd::Failed : RecordingEnd::NothingReceived;
            return summary_;
        }
        if (audioTimeline_ && done_ != RecordingEnd::Failed) {
            // lastFrame_ + 1 is where the last picture ends: after index 99 at 25/1 and 48000 Hz
            // the sound is filled up to soundAt(100) = 192000. A timed recording that ran its
            // length is filled to the limit, even when its last pictures are missing.
            const std::int64_t end = frameLimit_ > 0 && videoComplete_ ? soundLimit() : soundAt(lastFrame_ + 1);
            if (end > soundWritten_) fail(writer_.writeSilence(end - soundWritten_));
        }
        const std::string error = writer_.finish();
        if (!error.empty() && summary_.reason.empty()) {
            summary_.reason = error;
            done_ = RecordingEnd::Failed;
        }
        summary_.end = *done_;
        // Counted by place, not by framesRecorded, so gaps are part of the length: a last index of
        // 99 at 25/1 gives 4.00 s even if only 98 pictures were written.
        summary_.seconds = static_cast<double>(lastFrame_ + 1) * video_.rateD / video_.rateN;
        return summary_;
    }

private:
    // The writer's calls report by text, empty on success. The first reason is kept, and done_
    // turns to Failed even when another end was already set.
    bool fail(const std::string& error) {
        if (error.empty()) return false;
        if (summary_.reason.empty()) summary_.reason = error;
        done_ = RecordingEnd::Failed;
        return true;
    }

    // Worked out from frame 0 each time, so rounding does not add up: at 30000/1001 and 48000 Hz a
    // frame lasts 1601.6 samples, which gives 1602 for frame 1 and exactly 8008 for frame 5.
    std::int64_t soundAt(std::int64_t frame) const {
        return static_cast<std::int64_t>(std::llround(static_cast<double>(frame) * video_.rateD * audio_.sampleRate / video_.rateN));
    }
    std::int64_t soundLimit() const { return frameLimit_ > 0 ? soundAt(frameLimit_) : 0; }

    RecordingRequest request_;
    MediaFileWriter writer_;
    const RecordingFormat& format_;
    RecordedVideoFormat video_;
    RecordedAudioFormat audio_;
    std::optional<VideoTimeline> videoTimeline_;
    std::optional<AudioTimeline> audioTimeline_;
    std::int64_t frameLimit_ = 0;
    std::int64_t lastFrame_ = -1;
    std::int64_t soundWritten_ = 0;
    bool videoComplete_ = false;
    Clock::time_point videoCompleteAt_;
    bool notedSizeChange_ = false;
    bool notedSoundChange_ = false;
    std::optional<RecordingEnd> done_;
    RecordingSummary summary_;
};

Recorder::Recorder(RecorderEvents* events, int source_lost_after_ms)
    : events_(events), sourceLostAfter_ms_(source_lost_after_ms) {
    for (int i = 0; i < kVideoSlots; ++i) {
        videoSlots_.push_back(std::make_unique<VideoSlot>());
        freeVideo_.push_back(i);
    }
    for (int i = 0; i < kAudioSlots; ++i) {
        audioSlots_.push_back(std::make_unique<AudioSlot>());
        freeAudio_.push_back(i);
    }
    // One place for every slot, 32 + 64 = 96. A slot is in the ring at most once, so the ring
    // cannot overflow and queueSlot needs no check.
    queue_.resize(kVideoSlots + kAudioSlots);
    pendingField_ = std::make_unique<PendingField>();
}

Recorder::~Recorder() { finish(); }

std::string Recorder::start(const RecordingRequest& request) {
    finish();
    const RecordingFormat* format = recordingFormatFor(request.path);
    if (format == nullptr) return "a recording is a file ending in " + recordingExtensionList();
    auto run = std::make_unique<Run>(request, *format);
    if (std::string error = run->create(); !error.empty()) return error;
    {
        std::lock_guard lock(lock_);
        releaseQueued();
        // A push that took its slot before this point now holds an old number, and queueSlot frees
        // that slot instead of adding a frame of the earlier recording.
        ++generation_;
        stopRequested_ = false;
        lastArrival_ = Clock::now();
    }
    framesLeftOut_ = 0;
    firstAudioRate_ = 0;
    firstAudioChannels_ = 0;
    run_ = std::move(run);
    // Both are set before the thread starts, because the thread clears them when it ends; set
    // afterwards, they could undo that after a quick failure and leave recording() true.
    active_ = true;
    accepting_ = true;
    thread_ = std::thread(&Recorder::recordingThread, this, run_.get());
    return {};
}

void Recorder::stop() {
    accepting_ = false;
    {
        std::lock_guard lock(lock_);
        // Set under lock_ so that the change cannot fall between the thread's test of its
        // condition and its sleep, where the wake-up would be lost.
        stopRequested_ = true;
    }
    wake_.notify_all();
}

void Recorder::finish() {
    stop();
    // run_ may go only after the join, since the thread works through a raw pointer to it. Not to
    // be called from a RecorderEvents method: those run on this very thread, which cannot join
    // itself.
    if (thread_.joinable()) thread_.join();
    run_.reset();
}

int Recorder::picturesWaiting() {
    std::lock_guard lock(lock_);
    return kVideoSlots - static_cast<int>(freeVideo_.size());
}

bool Recorder::takeSlot(bool video, std::size_t bytes, int& slot, std::uint64_t& generation) {
    std::lock_guard lock(lock_);
    std::vector<int>& free = video ? freeVideo_ : freeAudio_;
    // A picture that alone exceeds the budget still gets in when no other is held; otherwise a
    // very large format could never be recorded. Its bytes are counted here, before the copy, and
    // taken off in releaseSlot.
    if (free.empty() || (video && queuedPictureBytes_ + bytes > kQueuedPictureBudget && queuedPictureBytes_ > 0)) return false;
    slot = free.back();
    free.pop_back();
    if (video) queuedPictureBytes_ += bytes;
    generation = generation_;
    return true;
}

void Recorder::queueSlot(bool video, int slot, std::uint64_t generation) {
    {
        std::lock_guard lock(lock_);
        // The copy ran without the lock, so the recording may have ended or a new one begun
        // meanwhile.
        if (generation != generation_ || !accepting_) {
            releaseSlot({video, slot});
            return;
        }
        queue_[(queueHead_ + queueSize_) % queue_.size()] = {video, slot};
        ++queueSize_;
        // Sound counts as an arrival too, so a source that goes on sending only sound is not taken
        // as lost.
        lastArrival_ = Clock::now();
    }
    wake_.notify_one();
}

// Under lock_.
void Recorder::releaseSlot(const Entry& entry) {
    if (entry.video) {
        const VideoSlot& slot = *videoSlots_[static_cast<std::size_t>(entry.slot)];
        // The same number takeSlot added, because pushVideo sizes the buffer to it before
        // queueing; the min keeps the unsigned count from wrapping below 0.
        queuedPictureBytes_ -= std::min(queuedPictureBytes_, slot.bytes.size());
        freeVideo_.push_back(entry.slot);
    } else {
        freeAudio_.push_back(entry.slot);
    }
}

// Under lock_.
void Recorder::releaseQueued() {
    for (; queueSize_ > 0; --queueSize_, queueHead_ = (queueHead_ + 1) % queue_.size()) releaseSlot(queue_[queueHead_]);
}

void Recorder::pushVideo(const RVXlib_video_frame_v2_t& frame, bool high_definition) {
    if (!accepting_ || frame.p_data == nullptr || frame.xres <= 0 || frame.yres <= 0) return;
    const int layout = quietLayout(frame.FourCC);
    if (layout < 0) return;
    // P216 has 2 bytes a pixel in each of its two planes, so 1920 pixels make a 3840-byte row in
    // both, the same as UYVY in its single plane.
    const std::size_t rowBytes = static_cast<std::size_t>(frame.xres) * (layout == kLayoutBGRA ? 4 : 2);
    // A stride of 0 or less is read as rows without padding; one shorter than a row is refused
    // below, as its rows would overlap.
    const std::size_t stride = frame.line_stride_in_bytes > 0 ? static_cast<std::size_t>(frame.line_stride_in_bytes) : rowBytes;
    if (stride < rowBytes) return;
    const std::size_t planes = layout == kLayoutP216 ? 2 : 1;
    const std::size_t lines = static_cast<std::size_t>(frame.yres);
    const bool field = frame.frame_format_type == RVXlib_frame_format_type_field_0 ||
                       frame.frame_format_type == RVXlib_frame_format_type_field_1;
    PendingField& pending = *pendingField_;
    if (frame.frame_format_type == RVXlib_frame_format_type_field_0) {
        pending.bytes.resize(rowBytes * lines * planes);
        for (std::size_t plane = 0; plane < planes; ++plane)
            copyRows(pending.bytes.data() + plane * rowBytes * lines, frame.p_data + plane * stride * lines, frame.yres,
                     rowBytes, stride);
        pending.width = frame.xres;
        pending.height = frame.yres;
        pending.layout = layout;
        pending.timecode = frame.timecode;
        pending.waiting = true;
        return;
    }
    if (field) {  // field 1: woven with the field 0 before it, or dropped without one
        // Size and layout must match, as the weave below reads field 0 with the measures of field
        // 1. The waiting mark is cleared either way, so a field 0 is used at most once.
        const bool pairs = pending.waiting && pending.width == frame.xres && pending.height == frame.yres &&
                           pending.layout == layout;
        pending.waiting = false;
        if (!pairs) return;
    }
    const std::size_t pictureLines = field ? 2 * lines : lines;
    const std::size_t bytes = rowBytes * pictureLines * planes;
    int index = 0;
    std::uint64_t generation = 0;
    if (!takeSlot(true, bytes, index, generation)) {
        ++framesLeftOut_;
        wake_.notify_one();
        return;
    }
    VideoSlot& slot = *videoSlots_[static_cast<std::size_t>(index)];
    slot.bytes.resize(bytes);
    for (std::size_t plane = 0; plane < planes; ++plane) {
        std::uint8_t* to = slot.bytes.data() + plane * rowBytes * pictureLines;
        const std::uint8_t* from = frame.p_data + plane * stride * lines;
        if (!field) {
            copyRows(to, from, frame.yres, rowBytes, stride);
            continue;
        }
        const std::uint8_t* first = pending.bytes.data() + plane * rowBytes * lines;
        for (std::size_t y = 0; y < lines; ++y) {
            std::memcpy(to + 2 * y * rowBytes, first + y * rowBytes, rowBytes);
            std::memcpy(to + (2 * y + 1) * rowBytes, from + y * stride, rowBytes);
        }
    }
    slot.width = frame.xres;
    slot.height = static_cast<int>(pictureLines);
    slot.layout = layout;
    slot.rateN = frame.frame_rate_N;
    slot.rateD = frame.frame_rate_D;
    slot.formatType = field ? RVXlib_frame_format_type_interleaved : frame.frame_format_type;
    slot.aspect = frame.picture_aspect_ratio;
    slot.timecode = field ? pending.timecode : frame.timecode;
    slot.highDefinition = high_definition;
    queueSlot(true, index, generation);
}

void Recorder::pushAudio(const RVXlib_audio_frame_v2_t& frame) {
    if (!accepting_ || frame.p_data == nullptr || frame.no_channels <= 0 || frame.no_samples <= 0 || frame.sample_rate <= 0)
        return;
    // Noted even if no slot is free below, so the decision on sound does not depend on the pool.
    // The rate is stored before the channel count, because the recording thread takes a non-zero
    // count as the sign that both are there.
    if (firstAudioChannels_ == 0) {
        firstAudioRate_ = frame.sample_rate;
        firstAudioChannels_ = frame.no_channels;
    }
    const std::size_t stride = frame.channel_stride_in_bytes > 0 ? static_cast<std::size_t>(frame.channel_stride_in_bytes) / 4
                                                                  : static_cast<std::size_t>(frame.no_samples);
    if (stride < static_cast<std::size_t>(frame.no_samples)) return;
    int index = 0;
    std::uint64_t generation = 0;
    if (!takeSlot(false, 0, index, generation)) {
        wake_.notify_one();
        return;  // the sound's timecodes leave the gap in its place
    }
    AudioSlot& slot = *audioSlots_[static_cast<std::size_t>(index)];
    const std::size_t count = static_cast<std::size_t>(frame.no_samples);
    slot.samples.resize(count * static_cast<std::size_t>(frame.no_channels));
    for (int c = 0; c < frame.no_channels; ++c)
        std::memcpy(slot.samples.data() + static_cast<std::size_t>(c) * count, frame.p_data + static_cast<std::size_t>(c) * stride,
                    count * sizeof(float));
    slot.sampleRate = frame.sample_rate;
    slot.channels = frame.no_channels;
    slot.count = frame.no_samples;
    slot.timecode = frame.timecode;
    queueSlot(false, index, generation);
}

void Recorder::recordingThread(Run* run) {
    std::optional<Clock::time_point> firstPictureWaiting;
    bool waitingForSound = false;
    bool reportedBehind = false;
    std::unique_lock lock(lock_);
    while (!run->done()) {
        // The first picture is still in the queue, so the condition of the other wait would be
        // true at once and the loop would spin; a plain 10 ms wait avoids that.
        if (waitingForSound)
            wake_.wait_for(lock, std::chrono::milliseconds(10));
        else
            wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return queueSize_ > 0 || stopRequested_; });
        waitingForSound = false;
        if (!reportedBehind && framesLeftOut_ > 0 && run->begun()) {
            reportedBehind = true;
            lock.unlock();
            std::fprintf(stderr, "recording: the encoder cannot keep up; frames are left out of %s (the file stays valid)\n",
                         run->path().c_str());
            if (RecorderEvents* events = events_) events->recordingFellBehind(run->path());
            lock.lock();
        }
        run->checkTimeLimit();
        if (run->done()) break;
        // Stop and loss are looked at only with an empty queue, which is how everything queued
        // before a stop still gets written. Loss counts only once the file has begun; before the
        // first picture the recording waits without a limit.
        if (queueSize_ == 0) {
            if (stopRequested_)
                run->end(RecordingEnd::Stopped);
            else if (run->begun() && Clock::now() - lastArrival_ > std::chrono::milliseconds(sourceLostAfter_ms_))
                run->end(RecordingEnd::SourceLost);
            continue;
        }
        const Entry entry = queue_[queueHead_];
        if (!run->begun()) {
            if (!entry.video) {  // sound before the first picture has no place in the file
                queueHead_ = (queueHead_ + 1) % queue_.size();
                --queueSize_;
                releaseSlot(entry);
                continue;
            }
            const auto now = Clock::now();
            if (!firstPictureWaiting) firstPictureWaiting = now;
            const bool soundKnown = firstAudioChannels_ != 0;
            // The first picture stays at the head while sound has up to 500 ms to appear, since
            // the header is written once and must already include the sound. A stop cuts the wait
            // short, and so does a pool without a free video slot, where the next picture would be
            // left out.
            if (!soundKnown && !stopRequested_ && now - *firstPictureWaiting < kSoundDecision && !freeVideo_.empty()) {
                waitingForSound = true;
                continue;
            }
            lock.unlock();
            // The entry is still queued here: if begin fails, releaseQueued below frees its slot;
            // if it succeeds, the same picture goes on to be written.
            run->begin(*videoSlots_[static_cast<std::size_t>(entry.slot)], soundKnown ? firstAudioRate_.load() : 0,
                       soundKnown ? firstAudioChannels_.load() : 0);
            lock.lock();
            if (run->done()) break;
        }
        // Off the ring but not yet free, so the receive thread cannot take the slot while it is
        // encoded without the lock.
        queueHead_ = (queueHead_ + 1) % queue_.size();
        --queueSize_;
        lock.unlock();
        if (entry.video)
            run->picture(*videoSlots_[static_cast<std::size_t>(entry.slot)]);
        else
            run->sound(*audioSlots_[static_cast<std::size_t>(entry.slot)]);
        lock.lock();
        releaseSlot(entry);
    }
    // Cleared under the lock together with the queue, so a push still copying finds it false in
    // queueSlot and the ring stays empty.
    accepting_ = false;
    releaseQueued();
    lock.unlock();
    const RecordingSummary summary = run->close(framesLeftOut_);
    std::fprintf(stderr, "recording ended: %s\n", recordingEndText(summary).c_str());
    // Cleared before the event, so a listener that asks recording() hears false, though the thread
    // has still to be joined.
    active_ = false;
    if (RecorderEvents* events = events_) events->recordingEnded(summary);
}

}  // namespace feedviewer
