// Receiver sessions: at most one at a time, on the receive thread, which owns the SDK receiver
// for the session and pumps video to the display cache, audio to the playout and metadata to the
// viewer. A restart (a switch while a session runs) happens on the same thread after a pause of
// one second, so that exactly one receive thread is alive at any time.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "common/clock.h"
#include "core/Monitor.h"
#include "core/audio_output.h"
#include "core/metadata_text.h"
#include "core/monitor_events.h"
#include "core/picture_converter.h"
#include "core/stream_reconstructor.h"
#include "core/timecode.h"

namespace feedviewer {
namespace {

// With nothing arriving, the after-capture hook and the meter refresh in pumpSession run only
// about once per time-out.
constexpr std::uint32_t kCaptureTimeout_ms = 1000;
constexpr auto kRestartPause = std::chrono::seconds(1);
constexpr int kColorFormatUyvyOrBgra = RVXlib_recv_color_format_UYVY_BGRA;

}  // namespace

// Runs at a start, at a stop and before a restart. The frame handlers only ever set the two
// timecode flags, so this is where they go back to 0 and do not carry over to the next source.
void Monitor::clearPictureState() {
    restartFrameCount(display);
    stream.videoWidth = 0;
    stream.videoHeight = 0;
    stream.videoHasTimecode = 0;
    stream.audioHasTimecode = 0;
}

// Lends the pointer without giving up ownership. runSession owns the object and must publish null
// before destroying it, or pickReconstructedFrame could use a dead one.
void Monitor::publishReconstructor(RVXStreamReconstructor* reconstructor) {
    std::lock_guard lock(reconstructorLock_);
    reconstructor_ = reconstructor;
}

// The lock is held through pickFrame, so publishing null waits for a pick in progress. Without a
// reconstructor the call does nothing.
void Monitor::pickReconstructedFrame() {
    std::lock_guard lock(reconstructorLock_);
    if (reconstructor_ != nullptr) reconstructor_->pickFrame();
}

// The frame belongs to the SDK and pumpSession frees it right after this returns, so a hook must
// not keep its pointers.
void Monitor::handleVideo(const RVXlib_video_frame_v2_t& frame, RVXStreamReconstructor* reconstructor) {
    MonitorEvents* events = events_;
    stream.frameFormatType = frame.frame_format_type;
    stream.lineStride = frame.line_stride_in_bytes;
    stream.hdr = metadataMarksHdr(frame.p_metadata) ? 1 : 0;

    if (reception.displayFrameRateOn != 0) {
        const int rate = frameRate_.frameArrived(common::wallClockMs());
        // A negative rate leaves the displayed value as it is.
        if (rate >= 0 && events != nullptr) events->setFrameRate(rate);
    }
    if (reception.displayTimecodeOn != 0 && events != nullptr) {
        char label[kTimecodeTextSize];
        formatTimecode(frame.timecode, label, frame.frame_rate_N, frame.frame_rate_D, reception.dropFrameTimecode);
        events->setTimeCode(label);
    }

    // A reconstructor takes the frame instead of the display cache. Without one, a FourCC that has
    // no layout is not cached, though its size and rate are still recorded below.
    if (reconstructor != nullptr) {
        reconstructor->incomingVideo(frame);
    } else if (const int layout = layoutForFourCC(frame.FourCC); layout >= 0) {
        const int bytesPerPixel = layout == kLayoutBGRA ? 4 : 2;
        // A stride of 0 is taken as packed rows: 1920 pixels give 3840 bytes at 2 bytes per pixel
        // and 7680 in BGRA.
        const int stride = frame.line_stride_in_bytes != 0 ? frame.line_stride_in_bytes : frame.xres * bytesPerPixel;
        cacheVideoFrame(display, frame.p_data, frame.xres, frame.yres, stride, layout, frame.picture_aspect_ratio,
                        reception.force16x9On != 0,
                        sourceIsHighDefinition(frame.xres, frame.yres, frame.frame_format_type, reception.lowBandwidthOn != 0));
    }

    stream.videoWidth = frame.xres;
    stream.videoHeight = frame.yres;
    stream.aspect = frame.picture_aspect_ratio;
    stream.frameRateN = frame.frame_rate_N;
    stream.frameRateD = frame.frame_rate_D;
    display.frameInterval_100ns = frameInterval100ns(frame.frame_rate_N, frame.frame_rate_D);
    // One frame with a timecode is enough: later frames without one leave the flag set until
    // clearPictureState.
    if (frame.timecode != 0) stream.videoHasTimecode = 1;

    if (reception.frameMetadataOn != 0 && reception.metadataViewerOpen != 0 && frame.p_metadata != nullptr &&
        frame.p_metadata[0] != '\0' && events != nullptr)
        events->appendToMetadataViewer(metadataViewerLine(frame.p_metadata));
    if (hooks_.videoFrame) hooks_.videoFrame(frame);
}

void Monitor::handleAudio(const RVXlib_audio_frame_v2_t& frame, AudioTimeline& timeline,
                          RVXStreamReconstructor* reconstructor) {
    // runSession sets this to 0, so the channel count is logged from the first audio frame of a
    // session and not for each frame.
    if (stream.audioChannelsSeen == 0) {
        std::fprintf(stderr, "AUDIO STREAM = %d Channels\n", frame.no_channels);
        stream.audioChannelsSeen = frame.no_channels;
    }
    int channels = frame.no_channels;
    // With low latency off, a stream of 5 or more channels is treated as 4 for playback, levels
    // and the stored count. The audioFrame hook still gets the full frame.
    if (channels >= 5 && reception.lowLatencyOn == 0) channels = 4;
    stream.audioSampleRate = frame.sample_rate;
    stream.audioChannels = channels;
    const std::int64_t start = timeline.startOf(frame.no_samples, frame.sample_rate, common::hostClock100ns());
    // A stride of 0 is taken as packed four-byte samples, so 1024 samples give 4096 bytes per
    // channel.
    const int stride = frame.channel_stride_in_bytes != 0 ? frame.channel_stride_in_bytes : frame.no_samples * 4;
    const ReceivedAudio audio{frame.p_data, stride, channels, frame.no_samples, frame.sample_rate, frame.timecode, start};
    float peaks[kMeterCount] = {};
    bool measured = false;
    if (reconstructor != nullptr) {
        reconstructor->incomingAudio(audio);
        // The limit keeps the reader inside `peaks`, which has kMeterCount entries.
        measured = reconstructor->readLevels(peaks, std::min(channels, kMeterCount));
    } else if (hooks_.audio != nullptr) {
        hooks_.audio->play(audio);
        measured = hooks_.audio->readLevels(peaks, std::min(channels, kMeterCount));
    }
    if (measured) updateLevels(meters, peaks, channels, common::wallClockMs());
    if (frame.timecode != 0) stream.audioHasTimecode = 1;
    if (hooks_.audioFrame) hooks_.audioFrame(frame);
}

void Monitor::handleStatusChange(RVXlib_recv_instance_t receiver) {
    MonitorEvents* events = events_;
    std::printf("RVXlib_frame_type_status_change.\n");
    reception.ptzSupported = RVXlib_recv_ptz_is_supported(receiver) ? 1 : 0;
    // The controller keeps its own copy of this flag and the device handlers test that copy, so
    // the two must change together.
    ptz.setPtzSupported(reception.ptzSupported != 0);
    std::printf("ptzEnabled = %d\n", reception.ptzSupported.load());
    reception.kvmOffered = 1;
    const char* address = RVXlib_recv_get_web_control(receiver);
    if (address != nullptr) {
        reception.setWebControlAddress(address);
        // The string goes back to the SDK here, so the log line below reads the stored address and
        // not this pointer.
        RVXlib_recv_free_string(receiver, address);
        std::printf("webControlAddress = %s\n", reception.webControlAddress().c_str());
        if (events != nullptr) events->showWebInterfaceSelector();
    } else {
        std::printf("No webControlAddress\n");
        if (events != nullptr) events->hideWebInterfaceSelector();
    }
    if (events != nullptr) {
        if (reception.ptzSupported != 0) events->openPTZWindow();
        if (reception.kvmOffered != 0) events->showKVMIcon();
    }
}

// On failure this returns null with setupHold already cleared. On success the hold stays on until
// runSession has reset the display cache and told the audio output that a session started.
RVXlib_recv_instance_t Monitor::connectReceiver() {
    // A session asked to end while discovery replaces the list does not wait for it.
    while (selection.listBusy != 0 && session.sessionRequested != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(10));
    selection.setupHold = 1;
    const SourceList list = selection.list();
    // The index is looked up again by name, since the list can be replaced between sessions. A
    // negative index leaves name and address empty, and creation still goes ahead.
    const int index = findSourceIndex(list, selection.currentSourceName());
    selection.selectedIndex = index;
    std::string name;
    std::string address;
    if (index >= 0) {
        name = list[static_cast<std::size_t>(index)].name.substr(0, kSourceNameSize - 1);
        address = list[static_cast<std::size_t>(index)].address.substr(0, kSourceNameSize - 1);
    }
    std::fprintf(stderr, "Connecting to: %s : %s\n", address.c_str(), name.c_str());
    std::printf("RVXlib_recv_create_v2 - START : enableFields= %d \n", reception.fieldsEnabled.load());

    // The structure only points into `name` and `address`, so both strings must stay alive until
    // the create call returns.
    const RVXlib_recv_create_v3_t creation{{name.c_str(), address.c_str()},
                                           kColorFormatUyvyOrBgra,
                                           reception.lowBandwidthOn != 0 ? RVXlib_recv_bandwidth_lowest
                                                                         : RVXlib_recv_bandwidth_highest,
                                           reception.fieldsEnabled != 0,
                                           "Feedviewer"};
    RVXlib_recv_instance_t receiver = RVXlib_recv_create_v3(&creation);
    if (receiver == nullptr) {
        std::fprintf(stderr, "RVXlib_recv_create_v2 returns NULL\n");
        selection.setupHold = 0;
        return nullptr;
    }
    std::printf("RVXlib_recv_create_v2 - STOP\n");
    // From here withReceiver can hand the receiver to callers, even before the metadata and tally
    // below are set.
    session.currentReceiver = receiver;

    const RVXlib_metadata_frame_t product{static_cast<int>(std::strlen(kProductElement)),
                                          RVXlib_send_timecode_synthesize, const_cast<char*>(kProductElement)};
    RVXlib_recv_add_connection_metadata(receiver, &product);
    const RVXlib_tally_t tally{settings.tallyProgram != 0, settings.tallyPreview != 0};
    RVXlib_recv_set_tally(receiver, &tally);
    return receiver;
}

// Makes one capture per turn until sessionRequested becomes 0. Each frame is freed straight after
// its handling, and a turn that timed out still runs the hook and the meter refresh.
void Monitor::pumpSession(RVXlib_recv_instance_t receiver, RVXStreamReconstructor* reconstructor) {
    AudioTimeline timeline;
    bool accelerationRequested = false;
    while (session.sessionRequested != 0) {
        // Upstream metadata only travels over a connection, which the SDK makes after creation;
        // the request goes out once the source is reached.
        if (!accelerationRequested && RVXlib_recv_get_no_connections(receiver) > 0) {
            const RVXlib_metadata_frame_t hwaccel{0, RVXlib_send_timecode_synthesize,
                                                  const_cast<char*>(kHardwareAccelerationElement)};
            // A failed send leaves the flag false, so the request is tried again on the next turn.
            // The first success ends the attempts for this session.
            accelerationRequested = RVXlib_recv_send_metadata(receiver, &hwaccel);
        }
        RVXlib_video_frame_v2_t video{};
        RVXlib_audio_frame_v2_t audioFrame{};
        RVXlib_metadata_frame_t metadata{};
        switch (RVXlib_recv_capture_v2(receiver, &video, &audioFrame, &metadata, kCaptureTimeout_ms)) {
        case RVXlib_frame_type_video:
            handleVideo(video, reconstructor);
            RVXlib_recv_free_video_v2(receiver, &video);
            break;
        case RVXlib_frame_type_audio:
            handleAudio(audioFrame, timeline, reconstructor);
            RVXlib_recv_free_audio_v2(receiver, &audioFrame);
            break;
        case RVXlib_frame_type_metadata: {
            // Loaded once, so the pointer that is tested is also the one used if events_ changes
            // meanwhile.
            MonitorEvents* events = events_;
            if (reception.metadataViewerOpen != 0 && events != nullptr && metadata.p_data != nullptr)
                events->appendToMetadataViewer(metadataViewerLine(metadata.p_data));
            std::fprintf(stderr, "1 Meta data received. %s\n", metadata.p_data != nullptr ? metadata.p_data : "");
            RVXlib_recv_free_metadata(receiver, &metadata);
            break;
        }
        case RVXlib_frame_type_status_change: handleStatusChange(receiver); break;
        default: break;
        }
        if (hooks_.afterCapture) hooks_.afterCapture();
        if (refreshMeters(meters, common::wallClockMs())) {
            if (MonitorEvents* events = events_) events->meterDrawing();
        }
    }
}

void Monitor::runSession() {
    stream.audioChannelsSeen = 0;
    if (selection.listFetched == 0) return;
    // The old request is cleared before the session is marked active. sessionSwitch leaves a
    // request only for an active session, so in the opposite order a switch made in between could
    // be wiped out.
    session.restartPending = 0;
    session.receiverActive = 1;
    std::unique_ptr<RVXStreamReconstructor> reconstructor;
    if (reception.reconstructionOn != 0) {
        reconstructor = RVXStreamReconstructor::create(display, reception);
        publishReconstructor(reconstructor.get());
    }
    RVXlib_recv_instance_t receiver = connectReceiver();
    if (receiver != nullptr) {
        resetDisplayCache(display);
        if (hooks_.audio != nullptr) hooks_.audio->sessionStarted();
        selection.setupHold = 0;
        // Camera control stays off until a status change of this receiver reports support, so the
        // previous source's answer is not reused.
        reception.ptzSupported = 0;
        ptz.setPtzSupported(false);
        if (MonitorEvents* events = events_) {
            events->showWebInterfaceSelector();
            events->hideSettingsButton();
        }
        reception.setWebControlAddress("");
        pumpSession(receiver, reconstructor.get());
        {
            // withReceiver holds this lock for the whole of its callback. Once it is taken here no
            // such call is running, and later ones find null, so the receiver can be destroyed
            // below.
            std::lock_guard lock(session.receiverLock);
            session.currentReceiver = nullptr;
        }
        std::int64_t received = 0, dropped = 0;
        // The counters are read while the receiver still exists, before the destroy call.
        RVXlib_recv_get_performance(receiver, &received, &dropped, nullptr);
        std::fprintf(stderr, "session ended: %lld video frames received, %lld dropped\n",
                     static_cast<long long>(received), static_cast<long long>(dropped));
        RVXlib_recv_destroy(receiver);
        if (hooks_.audio != nullptr) hooks_.audio->sessionEnded();
    }
    publishReconstructor(nullptr);
    reconstructor.reset();
}

// Returns true if the full pause went by and false if it was cancelled. The predicate also catches
// a cancellation that was notified before the wait began.
bool Monitor::pauseBeforeRestart() {
    std::unique_lock lock(sessionEndLock_);
    return !restartWake_.wait_for(lock, kRestartPause, [this] { return restartCancelled_; });
}

void Monitor::receiveThread() {
    for (;;) {
        runSession();
        bool restart = false;
        {
            // Decided under the lock a switch takes, so that a switch either sees the session
            // still active (and its restart is taken here) or sees it ended and starts one itself.
            std::lock_guard lock(sessionEndLock_);
            session.receiverActive = 0;
            // The exchange consumes the request, so one switch leads to one restart. A
            // cancellation wins over a pending request.
            restart = session.restartPending.exchange(0) != 0 && !restartCancelled_;
        }
        if (!restart || !pauseBeforeRestart()) break;
        clearPictureState();
        // The switch that asked for this restart cleared sessionRequested. Unless it is set again,
        // the next pumpSession would return at once.
        session.sessionRequested = 1;
        resetLevelMeters(meters);
    }
    // Balances the increment made in startReceiverSession.
    session.receiveThreadsRunning -= 1;
}

void Monitor::setSessionHooks(SessionHooks hooks) { hooks_ = std::move(hooks); }

// Ends any earlier receive thread and starts a new one, with sessionStartLock_ keeping two starts
// or a start and an end apart. It blocks in join, so it must not be called from the receive
// thread.
void Monitor::startReceiverSession() {
    std::lock_guard start(sessionStartLock_);
    session.sessionRequested = 0;
    clearPictureState();
    {
        std::lock_guard lock(sessionEndLock_);
        // Covers both places the old thread can be: about to decide on a restart, or in the pause,
        // which the notification below cuts short.
        restartCancelled_ = true;
        session.restartPending = 0;
    }
    restartWake_.notify_all();
    // The previous receive thread must be gone: it notices within one capture time-out.
    if (receiveThread_.joinable()) receiveThread_.join();
    {
        std::lock_guard lock(sessionEndLock_);
        // Cleared only after the join. Any earlier, the old thread could miss the cancellation and
        // go on to another session.
        restartCancelled_ = false;
    }
    session.sessionRequested = 1;
    resetLevelMeters(meters);
    // Counted before the thread exists, so its decrement at the end cannot come first.
    session.receiveThreadsRunning += 1;
    receiveThread_ = std::thread(&Monitor::receiveThread, this);
}

// Only asks the session to end and returns without waiting. Use waitForSessionEnd or
// endReceiverSessions where the receiver must be gone.
void Monitor::stopReceiverSession() {
    if (MonitorEvents* events = events_) events->disableRecording();
    session.sessionRequested = 0;
    clearPictureState();
    resetLevelMeters(meters);
}

// A running session is asked to end and its own thread starts the next one. During the pause
// before a restart receiverActive is already 0, so another switch takes the start path, which
// cancels the pause and begins a session on a new thread.
void Monitor::sessionSwitch() {
    bool restarting = false;
    {
        std::lock_guard lock(sessionEndLock_);
        if (session.receiverActive != 0) {
            session.restartPending = 1;
            session.sessionRequested = 0;
            restarting = true;
        }
    }
    // Done after the lock is released: startReceiverSession joins the receive thread, which needs
    // that same lock to finish.
    if (restarting)
        stopReceiverSession();
    else
        startReceiverSession();
}

// Polls about once per millisecond. The limit counts sleeps and not measured time, so the wait can
// last longer than timeout_ms. A limit of 0 tests once, and the pause before a restart counts as
// ended.
bool Monitor::waitForSessionEnd(int timeout_ms) {
    for (int waited = 0; session.receiverActive != 0; ++waited) {
        if (waited >= timeout_ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Cancels a pending restart and waits for the receive thread to finish. restartCancelled_ stays
// true until the next startReceiverSession clears it.
void Monitor::endReceiverSessions() {
    std::lock_guard start(sessionStartLock_);
    {
        std::lock_guard lock(sessionEndLock_);
        restartCancelled_ = true;
        session.restartPending = 0;
    }
    restartWake_.notify_all();
    stopReceiverSession();
    if (receiveThread_.joinable()) receiveThread_.join();
}

// Runs `use` under the lock that runSession takes before it destroys the receiver, so a slow
// callback delays the end of the session. Returns false without calling `use` when there is no
// receiver.
bool Monitor::withReceiver(const std::function<bool(RVXlib_recv_instance_t)>& use) {
    std::lock_guard lock(session.receiverLock);
    RVXlib_recv_instance_t receiver = session.currentReceiver;
    return receiver != nullptr && use(receiver);
}

bool Monitor::sendMetadataToSource(const char* text) {
    if (text == nullptr) return false;
    return withReceiver([text](RVXlib_recv_instance_t receiver) {
        // The length includes the terminating null, so a text of 4 characters is sent with length
        // 5.
        const RVXlib_metadata_frame_t frame{static_cast<int>(std::strlen(text)) + 1, RVXlib_send_timecode_synthesize,
                                            const_cast<char*>(text)};
        return RVXlib_recv_send_metadata(receiver, &frame);
    });
}

// "50" is looked for first, so a text with both numbers gives 0.5, and one with neither gives 0.
float customExposureLevel(const std::string& text) {
    if (text.find("50") != std::string::npos) return 0.5f;
    if (text.find("100") != std::string::npos) return 1.0f;
    return 0.0f;
}

bool Monitor::sendCustomMetadata(const std::string& text) {
    return withReceiver([&text](RVXlib_recv_instance_t receiver) {
        // Text that contains this name is not sent as metadata. It becomes an exposure call with
        // one level for all three values, for example 1.0 when the text contains "100" and not
        // "50".
        if (text.find("exposure_v2") != std::string::npos) {
            const float level = customExposureLevel(text);
            return RVXlib_recv_ptz_exposure_manual_v2(receiver, level, level, level);
        }
        const RVXlib_metadata_frame_t frame{static_cast<int>(text.size()), RVXlib_send_timecode_synthesize,
                                            const_cast<char*>(text.c_str())};
        return RVXlib_recv_send_metadata(receiver, &frame);
    });
}

}  // namespace feedviewer
