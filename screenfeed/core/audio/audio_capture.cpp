/*
 * Runs audio capture on a background thread, with one session per start. A start asks the current
 * session to end and hands it to the new one, whose thread waits for it before opening the device,
 * so sessions take turns with the one planar buffer. Each pass takes the frames waiting in the
 * stream, sends them through the sink, stores their peak and only then releases them. Results
 * reach other threads through atomics, and updateMetering turns the stored peak into the displayed
 * level.
 */
#include "core/audio/audio_capture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "core/audio/capture_stream.h"
#include "core/audio/level_meter.h"
#include "core/audio/planar_frames.h"
#include "core/audio/stream_choices.h"

namespace screenfeed {
namespace {

using namespace std::chrono_literals;

constexpr auto kPassInterval = 40ms;
constexpr auto kQuietExtraWait = 100ms;
constexpr auto kWaitingNoticeInterval = 1s;
constexpr int kEventFlushesAfterStart = 9;
constexpr int kEventFlushesBeforeClose = 7;

// Sets the promise however the capture thread leaves, so the next capture never waits forever.
class FinishedOnExit {
public:
    explicit FinishedOnExit(std::promise<void>& finished) : finished_(finished) {}
    ~FinishedOnExit() { finished_.set_value(); }
    FinishedOnExit(const FinishedOnExit&) = delete;
    FinishedOnExit& operator=(const FinishedOnExit&) = delete;

private:
    std::promise<void>& finished_;
};

}  // namespace

// One start of capture and its thread. A session keeps the one it replaced until it has ended,
// so captures follow each other and never share the device or the planar buffer.
struct AudioCapture::Session {
    Session(std::string_view id, bool all) : device_id(id), all_channels(all) {}

    std::string device_id;
    bool all_channels;
    std::unique_ptr<Session> previous;
    std::promise<void> finished;
    // Initialised from the promise, so it must stay declared after it.
    std::future<void> finished_future = finished.get_future();
    std::jthread thread;  // last: stopped and joined before the rest goes
};

AudioCapture::AudioCapture(AudioFrameSink& sink) : sink_(sink) {}

AudioCapture::~AudioCapture() = default;

void AudioCapture::listInputDevices() { devices_.list(); }

void AudioCapture::start(std::string_view device_id, bool all_channels) {
    auto next = std::make_unique<Session>(device_id, all_channels);
    if (session_) {
        session_->thread.request_stop();
        // The old session moves in before the thread below starts, because that thread reads
        // previous at once and without a lock.
        next->previous = std::move(session_);
    }
    Session& session = *next;
    session.thread = std::jthread([this, &session](std::stop_token stop) { captureMain(session, stop); });
    session_ = std::move(next);
}

void AudioCapture::stop() {
    if (session_) session_->thread.request_stop();
}

double AudioCapture::updateMetering() {
    const float meter = nextMeterLevel(meter_level_.load(), peak_level_.load());
    meter_level_.store(meter);
    return meter * 100.0;
}

void AudioCapture::waitForPrevious(Session& session) {
    if (!session.previous) return;
    std::future<void>& previous_finished = session.previous->finished_future;
    while (previous_finished.wait_for(0s) != std::future_status::ready) {
        std::puts("waiting for audio");
        std::fflush(stdout);
        previous_finished.wait_for(kWaitingNoticeInterval);
    }
    session.previous.reset();
}

void AudioCapture::captureMain(Session& session, std::stop_token stop) {
    // Declared first so that it is destroyed last: on each return path the stream is closed before
    // the next session is let in.
    FinishedOnExit finished(session.finished);
    waitForPrevious(session);
    // A session replaced or stopped while it waited leaves without opening the device.
    if (stop.stop_requested()) return;

    std::unique_ptr<CaptureStream> stream = CaptureStream::open(session.device_id, session.all_channels);
    if (!stream) return;
    const int stream_channels = stream->channelCount();
    const int sample_rate = stream->sampleRate();
    channel_count_.store(sentChannelCount(stream_channels, session.all_channels));
    capture_running_.store(true);
    for (int i = 0; i < kEventFlushesAfterStart; ++i) stream->flushEvents();
    // Raised after the count is stored, so a display that takes the flag reads the new count.
    channel_count_changed_.store(true);

    if (planar_.empty()) planar_.resize(kPlanarBufferSamples);
    // With 2 channels this is 2,500,000 / 2 = 1,250,000 frames, so a pass cannot outgrow the
    // planar buffer; any excess waits for the next pass.
    const int max_frames_per_pass = kPlanarBufferSamples / stream_channels;
    while (!stop.stop_requested()) {
        stream->flushEvents();
        if (const int error = stream->streamError()) {
            std::fprintf(stderr, "audio input failed: %s\n", soundio_strerror(error));
            break;
        }
        std::this_thread::sleep_for(kPassInterval);
        const int frames = std::min(stream->framesWaiting(), max_frames_per_pass);
        if (frames == 0) {
            // After an empty pass the ring is next looked at 100 + 40 = 140 ms later.
            std::this_thread::sleep_for(kQuietExtraWait);
            continue;
        }
        const float peak = deinterleaveAndSend(stream->waitingFrames(), frames, stream_channels, sample_rate,
                                               session.all_channels, mute_sound_.load(), planar_.data(), sink_);
        peak_level_.store(peak);
        stream->releaseFrames(frames);
    }

    for (int i = 0; i < kEventFlushesBeforeClose; ++i) stream->flushEvents();
    stream.reset();
    capture_running_.store(false);
    // With the peak at 0 the meter decays over later refreshes instead of dropping at once.
    peak_level_.store(0.0f);
}

}  // namespace screenfeed
