// The monitor engine: the one owner of Feedviewer's state. `main` builds it and hands it to the
// window classes; tests build a fresh one each. It holds the settings, selection, reception,
// session, display-cache, stream-information and meter records and runs the discovery and
// receive threads, which it joins when it ends. Nothing here knows a widget: the window learns
// what the workers find through MonitorEvents and DisplayEvents, posted to its own thread.
//
// Threads: the main thread calls everything unless a comment says otherwise. The discovery
// thread (discovery.cpp) and the receive thread (receiver_session.cpp) use the records by the
// rules written beside each record.
#pragma once

#include <RVXlib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/display_cache.h"
#include "core/hid/hid_device.h"
#include "core/hidjoystick.h"
#include "core/kvm_control.h"
#include "core/level_meters.h"
#include "core/monitor_settings.h"
#include "core/ptz_controller.h"
#include "core/ptz_receiver_sink.h"
#include "core/recording/record_file_choice.h"
#include "core/recording/recorder.h"
#include "core/reception_state.h"
#include "core/selection_state.h"
#include "core/source_list.h"
#include "core/spacemouse.h"
#include "core/stream_info.h"

namespace feedviewer {

class AudioOutput;
class MonitorEvents;
class RVXStreamReconstructor;
struct AudioTimeline;

struct SessionControl {
    std::atomic<int> sessionRequested{0};  // loop condition of the receive thread
    std::atomic<int> receiverActive{0};    // set by the receive thread while a session runs
    std::atomic<int> restartPending{0};    // start a new session as the current one ends
    // The live receiver. Upstream senders on other threads hold receiverLock while they use it, so
    // that the receive thread never destroys it under them.
    std::atomic<RVXlib_recv_instance_t> currentReceiver{nullptr};
    std::mutex receiverLock;
    std::atomic<int> receiveThreadsRunning{0};
};

// What the session does besides pumping the stream. Set before the first session; the receive
// thread calls them.
struct SessionHooks {
    AudioOutput* audio = nullptr;  // no audio playout when absent
    // After every capture, whatever it brought (camera control's repeating commands).
    std::function<void()> afterCapture;
    // Every video frame as it arrives, before it is freed (still capture, recording).
    std::function<void(const RVXlib_video_frame_v2_t&)> videoFrame;
    // Every audio buffer as it arrives, before it is freed (recording).
    std::function<void(const RVXlib_audio_frame_v2_t&)> audioFrame;
};

class Monitor {
public:
    Monitor();
    // Ends the session and the discovery thread, joined, before the records go.
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // ---- The records ----
    MonitorSettings settings;  // written by the main thread only
    SelectionState selection;
    ReceptionState reception;
    SessionControl session;
    StreamInfo stream;
    DisplayCache display;
    LevelMeters meters;

    // ---- Where further pieces plug in ----
    // Camera control (the PTZ window's dispatch, joystick and 3D mouse), KVM remote control,
    // still capture and recording keep their records here, as members below this line, built
    // and ended with the engine. Their work inside a session joins through SessionHooks; what
    // they ask of the window goes through MonitorEvents. Upstream commands use
    // withReceiver(), which keeps the receiver alive while they run.

    // Camera control: the window's and the devices' commands to the current receiver, and the
    // periodic step the session runs after every capture (device_input.cpp starts the devices).
    PtzReceiverSink ptzSink{*this};
    SteadyPtzClock ptzClock;
    PtzController ptz{ptzSink, ptzClock};
    std::unique_ptr<hidjoystick> joystick;
    std::unique_ptr<spacemouse> spaceMouse;
    // Starts the joystick and 3D-mouse managers, handing their input to `ptz` on the main thread:
    // the machine's hidraw devices, or the session recorded in `replayPath` when it is not empty.
    void startDeviceInput(MainThreadPoster post, const std::string& replayPath);

    // KVM remote control: the video view's input, sent upstream.
    KvmControl kvm{[this](const std::string& text) { return sendMetadataToSource(text.c_str()); }};

    // Recording what the session receives; the window feeds it through the session hooks and
    // hears from it as its RecorderEvents. A recording still running is finished as the engine
    // ends, after the receive thread.
    Recorder recorder;
    RecordFileChoice recordChoice;

    // The window that hears from the workers; null detaches it (before it goes).
    void setEvents(MonitorEvents* events) { events_ = events; }
    void setSessionHooks(SessionHooks hooks);

    // ---- Source discovery (discovery.cpp) ----
    // Starts the discovery thread with the finder's extra addresses from the settings.
    void startDiscovery();
    // The thread posts nothing more, closes its finder and ends; joined.
    void stopDiscovery();

    // ---- Selection ----
    // The menu rebuild: plans the menu from the list and connects to the remembered source
    // coming back, or stops the session when the received source has left.
    SourceMenuPlan rebuildSourceSelection();
    // The chosen item -> source name step: `index` into the list becomes the selected index and,
    // when it lies inside the list, its name the current source name. True when it did.
    bool takeSourceAt(int index);
    // takeSourceAt and the session switch, whatever the index.
    void chooseSource(int index);
    // An rvx://name= command's source, matched ignoring case. An unknown name changes nothing,
    // except that a command before any choice is remembered for the source to appear.
    bool openNamedSource(const std::string& name);

    // ---- Receiver sessions (receiver_session.cpp) ----
    void startReceiverSession();
    // Asks the running session to end and returns at once.
    void stopReceiverSession();
    // Restarts a running session, or starts one.
    void sessionSwitch();
    // Waits up to `timeout_ms` for the running session to end; false if it still runs.
    bool waitForSessionEnd(int timeout_ms);
    // The session ends, a restart on its way is cancelled, and the receive thread is joined.
    void endReceiverSessions();

    // Runs `use` with the live receiver, kept from being destroyed meanwhile; false without one.
    bool withReceiver(const std::function<bool(RVXlib_recv_instance_t)>& use);
    // Sends a zero-terminated text upstream with its terminator counted; false without a receiver.
    bool sendMetadataToSource(const char* text);
    // The custom-metadata dialog's text: see customExposureLevel. False without a receiver.
    bool sendCustomMetadata(const std::string& text);

    // Display tick (display thread): the reconstruction path's pick of the frame to show.
    void pickReconstructedFrame();

private:
    bool takeSourceFrom(const SourceList& list, int index);

    // discovery.cpp
    void discoveryThread(std::string extra_addresses);
    bool pauseUntilNextPass();

    // receiver_session.cpp
    void receiveThread();
    void runSession();
    bool pauseBeforeRestart();
    void clearPictureState();
    RVXlib_recv_instance_t connectReceiver();
    void pumpSession(RVXlib_recv_instance_t receiver, RVXStreamReconstructor* reconstructor);
    void handleVideo(const RVXlib_video_frame_v2_t& frame, RVXStreamReconstructor* reconstructor);
    void handleAudio(const RVXlib_audio_frame_v2_t& frame, AudioTimeline& timeline,
                     RVXStreamReconstructor* reconstructor);
    void handleStatusChange(RVXlib_recv_instance_t receiver);
    void publishReconstructor(RVXStreamReconstructor* reconstructor);

    std::atomic<MonitorEvents*> events_{nullptr};
    SessionHooks hooks_;

    std::thread discoveryThread_;
    std::mutex discoveryLock_;
    std::condition_variable discoveryWake_;
    bool discoveryStopRequested_ = false;

    std::thread receiveThread_;
    std::mutex sessionStartLock_;  // one start at a time (main thread, or a test's discovery thread)
    std::mutex sessionEndLock_;    // the thread's end-of-session decision against a switch
    std::condition_variable restartWake_;
    bool restartCancelled_ = false;  // under sessionEndLock_
    FrameRateCounter frameRate_;

    // The session's reconstructor for the display tick; publishing and picking exclude each
    // other, so a reconstructor is never released while a tick uses it.
    std::mutex reconstructorLock_;
    RVXStreamReconstructor* reconstructor_ = nullptr;
};

inline constexpr const char* kProductElement =
    "<rvx_product long_name=\"Feedviewer\" short_name=\"Feedviewer\"  manufacturer=\"Pellor\" session=\"default\" "
    "model_name=\"Feedviewer\" />";
inline constexpr const char* kHardwareAccelerationElement = "<rvx_hwaccel enabled=\"true\"/>";

// A custom text naming "exposure_v2" sets manual exposure on all three levels: 0.5 when it holds
// "50", else 1.0 when it holds "100", else 0.0. Any other text goes upstream as metadata, its
// terminator not counted.
float customExposureLevel(const std::string& text);

}  // namespace feedviewer
