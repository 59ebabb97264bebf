#include "core/receiver_session.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "common/clock.h"
#include "core/audio_output.h"
#include "core/display_cache.h"
#include "core/level_meters.h"
#include "core/metadata_text.h"
#include "core/monitor_events.h"
#include "core/monitor_settings.h"
#include "core/reception_state.h"
#include "core/selection_state.h"
#include "core/stream_info.h"
#include "core/stream_reconstructor.h"
#include "core/timecode.h"

namespace feedviewer {
namespace {

constexpr std::uint32_t kCaptureTimeout_ms = 1000;
constexpr int kColorFormatUyvyOrBgra = RVXlib_recv_color_format_UYVY_BGRA;

SessionHooks& hooks() {
    static SessionHooks h;
    return h;
}

// Frames counted for the frame-rate indicator; the first counted frame of the run starts the timing.
struct FrameRateCounter {
    int frames = 0;
    std::int64_t lastReport_ms = -1;
};

void clearPictureState() {
    restartFrameCount(displayCache());
    StreamInfo& info = streamInfo();
    info.videoWidth = 0;
    info.videoHeight = 0;
    info.videoHasTimecode = 0;
    info.audioHasTimecode = 0;
}

void handleVideo(const RVXlib_video_frame_v2_t& frame, FrameRateCounter& counter, RVXStreamReconstructor* reconstructor) {
    StreamInfo& info = streamInfo();
    ReceptionState& reception = receptionState();
    MonitorEvents* events = hooks().events;
    info.frameFormatType = frame.frame_format_type;
    info.lineStride = frame.line_stride_in_bytes;
    info.hdr = metadataMarksHdr(frame.p_metadata) ? 1 : 0;

    if (reception.displayFrameRateOn != 0) {
        const std::int64_t now = common::wallClockMs();
        if (counter.lastReport_ms < 0) counter.lastReport_ms = now;
        ++counter.frames;
        if (now - counter.lastReport_ms >= 1000) {
            if (events != nullptr) events->setFrameRate(counter.frames);
            counter.frames = 0;
            counter.lastReport_ms = now;
        }
    }
    if (reception.displayTimecodeOn != 0 && events != nullptr) {
        char label[kTimecodeTextSize];
        formatTimecode(frame.timecode, label, frame.frame_rate_N, frame.frame_rate_D, reception.dropFrameTimecode);
        events->setTimeCode(label);
    }

    if (reconstructor != nullptr) {
        reconstructor->incomingVideo(frame);
    } else if (const int layout = layoutForFourCC(frame.FourCC); layout >= 0) {
        const int bytesPerPixel = layout == kLayoutBGRA ? 4 : 2;
        const int stride = frame.line_stride_in_bytes != 0 ? frame.line_stride_in_bytes : frame.xres * bytesPerPixel;
        cacheVideoFrame(displayCache(), frame.p_data, frame.xres, frame.yres, stride, layout,
                        frame.picture_aspect_ratio, reception.force16x9On != 0);
    }

    info.videoWidth = frame.xres;
    info.videoHeight = frame.yres;
    info.aspect = frame.picture_aspect_ratio;
    info.frameRateN = frame.frame_rate_N;
    info.frameRateD = frame.frame_rate_D;
    if (frame.timecode != 0) info.videoHasTimecode = 1;

    if (reception.frameMetadataOn != 0 && reception.metadataViewerOpen != 0 && frame.p_metadata != nullptr &&
        frame.p_metadata[0] != '\0' && events != nullptr)
        events->appendToMetadataViewer(metadataViewerLine(frame.p_metadata));
}

void handleAudio(const RVXlib_audio_frame_v2_t& frame, AudioTimeline& timeline, RVXStreamReconstructor* reconstructor) {
    StreamInfo& info = streamInfo();
    if (info.audioChannelsSeen == 0) {
        std::fprintf(stderr, "AUDIO STREAM = %d Channels\n", frame.no_channels);
        info.audioChannelsSeen = frame.no_channels;
    }
    int channels = frame.no_channels;
    if (channels >= 5 && receptionState().lowLatencyOn == 0) channels = 4;
    info.audioSampleRate = frame.sample_rate;
    info.audioChannels = channels;
    const std::int64_t start = timeline.startOf(frame.no_samples, frame.sample_rate, common::hostClock100ns());
    const int stride = frame.channel_stride_in_bytes != 0 ? frame.channel_stride_in_bytes : frame.no_samples * 4;
    const ReceivedAudio audio{frame.p_data, stride, channels, frame.no_samples, frame.sample_rate, frame.timecode, start};
    float peaks[kMeterCount] = {};
    bool measured = false;
    if (reconstructor != nullptr) {
        reconstructor->incomingAudio(audio);
        measured = reconstructor->readLevels(peaks, std::min(channels, kMeterCount));
    } else if (AudioOutput* output = hooks().audio) {
        output->play(audio);
        measured = output->readLevels(peaks, std::min(channels, kMeterCount));
    }
    if (measured) updateLevels(levelMeters(), peaks, channels, common::wallClockMs());
    if (frame.timecode != 0) info.audioHasTimecode = 1;
}

void handleStatusChange(RVXlib_recv_instance_t receiver) {
    ReceptionState& reception = receptionState();
    MonitorEvents* events = hooks().events;
    std::printf("RVXlib_frame_type_status_change.\n");
    reception.ptzSupported = RVXlib_recv_ptz_is_supported(receiver) ? 1 : 0;
    std::printf("ptzEnabled = %d\n", reception.ptzSupported.load());
    reception.kvmOffered = 1;
    const char* address = RVXlib_recv_get_web_control(receiver);
    if (address != nullptr) {
        reception.setWebControlAddress(address);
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

RVXlib_recv_instance_t connectReceiver() {
    SelectionState& selection = selectionState();
    waitWhileListBusy(selection);
    selection.setupHold = 1;
    const SourceList list = selection.list();
    const int index = findSourceIndex(list, selection.currentSourceName());
    selection.selectedIndex = index;
    std::string name;
    std::string address;
    if (index >= 0) {
        name = list[static_cast<std::size_t>(index)].name.substr(0, kSourceNameSize - 1);
        address = list[static_cast<std::size_t>(index)].address.substr(0, kSourceNameSize - 1);
    }
    std::fprintf(stderr, "Connecting to: %s : %s\n", address.c_str(), name.c_str());
    std::printf("RVXlib_recv_create_v2 - START : enableFields= %d \n", receptionState().fieldsEnabled.load());

    const RVXlib_recv_create_v3_t settings{{name.c_str(), address.c_str()},
                                           kColorFormatUyvyOrBgra,
                                           receptionState().lowBandwidthOn != 0 ? RVXlib_recv_bandwidth_lowest
                                                                                : RVXlib_recv_bandwidth_highest,
                                           receptionState().fieldsEnabled != 0,
                                           "Feedviewer"};
    RVXlib_recv_instance_t receiver = RVXlib_recv_create_v3(&settings);
    if (receiver == nullptr) {
        std::fprintf(stderr, "RVXlib_recv_create_v2 returns NULL\n");
        selection.setupHold = 0;
        return nullptr;
    }
    std::printf("RVXlib_recv_create_v2 - STOP\n");
    sessionControl().currentReceiver = receiver;

    const RVXlib_metadata_frame_t product{static_cast<int>(std::strlen(kProductElement)),
                                          RVXlib_send_timecode_synthesize, const_cast<char*>(kProductElement)};
    RVXlib_recv_add_connection_metadata(receiver, &product);
    const RVXlib_tally_t tally{monitorSettings().tallyProgram != 0, monitorSettings().tallyPreview != 0};
    RVXlib_recv_set_tally(receiver, &tally);
    return receiver;
}

void receiveThread() {
    SessionControl& control = sessionControl();
    streamInfo().audioChannelsSeen = 0;
    if (selectionState().listFetched == 0) {
        control.receiveThreadsRunning -= 1;
        return;
    }
    control.restartPending = 0;
    control.receiverActive = 1;
    std::unique_ptr<RVXStreamReconstructor> reconstructor;
    if (receptionState().reconstructionOn != 0) {
        reconstructor = RVXStreamReconstructor::create(displayCache(), receptionState());
        publishReconstructor(reconstructor.get());
    }
    MonitorEvents* events = hooks().events;
    AudioOutput* audio = hooks().audio;

    RVXlib_recv_instance_t receiver = connectReceiver();
    if (receiver != nullptr) {
        resetDisplayCache(displayCache());
        if (audio != nullptr) audio->sessionStarted();
        selectionState().setupHold = 0;
        receptionState().ptzSupported = 0;
        if (events != nullptr) {
            events->showWebInterfaceSelector();
            events->hideSettingsButton();
        }
        receptionState().setWebControlAddress("");

        static FrameRateCounter frameRate;
        AudioTimeline timeline;
        bool accelerationRequested = false;
        while (control.sessionRequested != 0) {
            // Upstream metadata only travels over a connection, which the SDK makes after
            // creation; the request goes out once the source is reached.
            if (!accelerationRequested && RVXlib_recv_get_no_connections(receiver) > 0) {
                const RVXlib_metadata_frame_t hwaccel{0, RVXlib_send_timecode_synthesize,
                                                      const_cast<char*>(kHardwareAccelerationElement)};
                accelerationRequested = RVXlib_recv_send_metadata(receiver, &hwaccel);
            }
            RVXlib_video_frame_v2_t video{};
            RVXlib_audio_frame_v2_t audioFrame{};
            RVXlib_metadata_frame_t metadata{};
            switch (RVXlib_recv_capture_v2(receiver, &video, &audioFrame, &metadata, kCaptureTimeout_ms)) {
            case RVXlib_frame_type_video:
                handleVideo(video, frameRate, reconstructor.get());
                RVXlib_recv_free_video_v2(receiver, &video);
                break;
            case RVXlib_frame_type_audio:
                handleAudio(audioFrame, timeline, reconstructor.get());
                RVXlib_recv_free_audio_v2(receiver, &audioFrame);
                break;
            case RVXlib_frame_type_metadata:
                if (receptionState().metadataViewerOpen != 0 && events != nullptr && metadata.p_data != nullptr)
                    events->appendToMetadataViewer(metadataViewerLine(metadata.p_data));
                std::fprintf(stderr, "1 Meta data received. %s\n", metadata.p_data != nullptr ? metadata.p_data : "");
                RVXlib_recv_free_metadata(receiver, &metadata);
                break;
            case RVXlib_frame_type_status_change: handleStatusChange(receiver); break;
            default: break;
            }
            if (hooks().ptzTick) hooks().ptzTick();
            if (refreshMeters(levelMeters(), common::wallClockMs()) && events != nullptr) events->meterDrawing();
        }
        {
            std::lock_guard lock(control.receiverLock);
            control.currentReceiver = nullptr;
        }
        std::int64_t received = 0, dropped = 0;
        RVXlib_recv_get_performance(receiver, &received, &dropped, nullptr);
        std::fprintf(stderr, "session ended: %lld video frames received, %lld dropped\n", static_cast<long long>(received),
                     static_cast<long long>(dropped));
        RVXlib_recv_destroy(receiver);
        if (audio != nullptr) audio->sessionEnded();
    }
    publishReconstructor(nullptr);
    reconstructor.reset();
    control.receiverActive = 0;
    // The thread counts as running until its restart has begun, so that nobody sees no session
    // and then a new one appear.
    if (control.restartPending != 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    std::lock_guard lock(control.restartLock);
    control.receiveThreadsRunning -= 1;
    if (control.restartPending.exchange(0) != 0) startReceiverSession();
}

}  // namespace

SessionControl& sessionControl() {
    static SessionControl control;
    return control;
}

void setSessionHooks(SessionHooks h) { hooks() = std::move(h); }

void startReceiverSession() {
    SessionControl& control = sessionControl();
    control.sessionRequested = 0;
    clearPictureState();
    while (control.receiverActive != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    control.sessionRequested = 1;
    resetLevelMeters(levelMeters());
    control.receiveThreadsRunning += 1;
    std::thread(receiveThread).detach();
}

void stopReceiverSession() {
    SessionControl& control = sessionControl();
    if (MonitorEvents* events = hooks().events) events->disableRecording();
    control.sessionRequested = 0;
    clearPictureState();
    resetLevelMeters(levelMeters());
}

void sessionSwitch() {
    SessionControl& control = sessionControl();
    if (control.receiverActive != 0) {
        control.restartPending = 1;
        stopReceiverSession();
    } else {
        startReceiverSession();
    }
}

bool waitForSessionEnd(int timeout_ms) {
    for (int waited = 0; sessionControl().receiverActive != 0; ++waited) {
        if (waited >= timeout_ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool endReceiverSessions(int timeout_ms) {
    SessionControl& control = sessionControl();
    {
        std::lock_guard lock(control.restartLock);
        control.restartPending = 0;
    }
    stopReceiverSession();
    for (int waited = 0; control.receiveThreadsRunning != 0; ++waited) {
        if (waited >= timeout_ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool sendMetadataToSource(const char* text) {
    std::lock_guard lock(sessionControl().receiverLock);
    RVXlib_recv_instance_t receiver = sessionControl().currentReceiver;
    if (receiver == nullptr || text == nullptr) return false;
    const RVXlib_metadata_frame_t frame{static_cast<int>(std::strlen(text)) + 1, RVXlib_send_timecode_synthesize,
                                        const_cast<char*>(text)};
    return RVXlib_recv_send_metadata(receiver, &frame);
}

float customExposureLevel(const std::string& text) {
    if (text.find("50") != std::string::npos) return 0.5f;
    if (text.find("100") != std::string::npos) return 1.0f;
    return 0.0f;
}

bool sendCustomMetadata(const std::string& text) {
    std::lock_guard lock(sessionControl().receiverLock);
    RVXlib_recv_instance_t receiver = sessionControl().currentReceiver;
    if (receiver == nullptr) return false;
    if (text.find("exposure_v2") != std::string::npos) {
        const float level = customExposureLevel(text);
        return RVXlib_recv_ptz_exposure_manual_v2(receiver, level, level, level);
    }
    const RVXlib_metadata_frame_t frame{static_cast<int>(text.size()), RVXlib_send_timecode_synthesize,
                                        const_cast<char*>(text.c_str())};
    return RVXlib_recv_send_metadata(receiver, &frame);
}

}  // namespace feedviewer
