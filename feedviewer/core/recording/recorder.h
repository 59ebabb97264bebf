// Records what the monitor receives, picture and sound, to a file whose extension picks the
// container and encoders (recording_format.h). The receive thread hands each frame over with a
// copy into a slot of a small pool; the recording thread converts, encodes and writes them, so
// the display is never held back. When the slots are all taken, frames are left out (their place
// in the file stays a gap, the file stays valid) and the recording says so once.
//
// A recording ends when it is stopped, when it reaches its length, when nothing has arrived for a
// while (the source was lost), or on a write error; in every case the file is finished with its
// index, playable. A file to which nothing arrived is removed.
//
// Threads: start, stop and finish on one thread (the main thread); pushVideo and pushAudio on the
// receive thread; the events on the recording thread.
#pragma once

#include <RVXlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace feedviewer {

enum class RecordingEnd { Stopped, TimeLimit, SourceLost, NothingReceived, Failed };

struct RecordingSummary {
    std::string path;
    RecordingEnd end = RecordingEnd::Stopped;
    std::string reason;              // why it failed
    std::int64_t framesRecorded = 0;
    std::int64_t framesLeftOut = 0;  // arrived while the encoder was behind
    double seconds = 0.0;            // length of the pictures
};

// One line for the user: how the recording ended, and where it is.
std::string recordingEndText(const RecordingSummary& summary);

class RecorderEvents {
public:
    virtual ~RecorderEvents() = default;
    // Once a recording, when the first frame had to be left out.
    virtual void recordingFellBehind(const std::string& path) = 0;
    // The file is closed: finished and playable, or removed when nothing arrived.
    virtual void recordingEnded(const RecordingSummary& summary) = 0;
};

struct RecordingRequest {
    std::string path;
    double seconds = 0.0;  // the length to end at; 0: until stopped
};

inline constexpr int kSourceLostAfter_ms = 3000;

class Recorder {
public:
    explicit Recorder(RecorderEvents* events = nullptr, int source_lost_after_ms = kSourceLostAfter_ms);
    // Finishes a running recording.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Who hears how recordings go; set while no recording runs (null: nobody).
    void setEvents(RecorderEvents* events) { events_ = events; }

    // Creates the file and starts recording; a recording still running is finished first. Empty on
    // success, else why not (a name of another kind, a folder that cannot be written).
    std::string start(const RecordingRequest& request);
    // What has arrived is still written; the file is finished on the recording thread.
    void stop();
    // stop(), and waits until the file is finished.
    void finish();
    // From start until the file is closed.
    bool recording() const { return active_; }
    // Pictures handed over and not yet encoded: how far behind the encoder is.
    int picturesWaiting();

    // `high_definition`: the source's Y'CbCr matrix is BT.709 (sourceIsHighDefinition). Separate
    // fields (field 0 then field 1) are woven into one interlaced picture, field 0 on the even
    // lines, as the SDK weaves them.
    void pushVideo(const RVXlib_video_frame_v2_t& frame, bool high_definition);
    void pushAudio(const RVXlib_audio_frame_v2_t& frame);

private:
    struct VideoSlot;
    struct AudioSlot;
    struct Entry {
        bool video;
        int slot;
    };
    class Run;

    struct PendingField;
    bool takeSlot(bool video, std::size_t bytes, int& slot, std::uint64_t& generation);
    void queueSlot(bool video, int slot, std::uint64_t generation);
    void releaseSlot(const Entry& entry);
    void releaseQueued();
    void recordingThread(Run* run);

    std::atomic<RecorderEvents*> events_;
    const int sourceLostAfter_ms_;
    std::vector<std::unique_ptr<VideoSlot>> videoSlots_;
    std::vector<std::unique_ptr<AudioSlot>> audioSlots_;

    // Under lock_: the slots free and queued, the bytes of the queued pictures, and the thread's
    // stop request. A slot taken for one recording and queued after it ended goes back free.
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<int> freeVideo_;
    std::vector<int> freeAudio_;
    std::vector<Entry> queue_;  // a ring of room for every slot
    std::size_t queueHead_ = 0;
    std::size_t queueSize_ = 0;
    std::size_t queuedPictureBytes_ = 0;
    std::uint64_t generation_ = 0;
    bool stopRequested_ = false;
    std::chrono::steady_clock::time_point lastArrival_;

    std::atomic<bool> accepting_{false};
    std::atomic<bool> active_{false};
    std::atomic<std::int64_t> framesLeftOut_{0};
    std::atomic<int> firstAudioRate_{0};
    std::atomic<int> firstAudioChannels_{0};
    std::unique_ptr<Run> run_;
    std::thread thread_;
    std::unique_ptr<PendingField> pendingField_;  // receive thread only: field 0 waiting for field 1
};

}  // namespace feedviewer
