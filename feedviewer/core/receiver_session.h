// Receiver sessions: at most one at a time, each on its own receive thread that owns the SDK
// receiver and pumps video to the display cache, audio to the playout and metadata to the viewer.
#pragma once

#include <RVXlib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace feedviewer {

class AudioOutput;
class MonitorEvents;

struct SessionControl {
    std::atomic<int> sessionRequested{0};  // loop condition of the receive thread
    std::atomic<int> receiverActive{0};    // set by the receive thread while it runs
    std::atomic<int> restartPending{0};    // start a new session as the current one ends
    // The live receiver. Upstream senders on other threads hold receiverLock while they use it, so
    // that the receive thread never destroys it under them.
    std::atomic<RVXlib_recv_instance_t> currentReceiver{nullptr};
    std::mutex receiverLock;
    std::atomic<int> receiveThreadsRunning{0};
    // Held while a receive thread hands over to its restart, so that the end of the program can
    // cancel a restart that has not begun.
    std::mutex restartLock;
};

SessionControl& sessionControl();

struct SessionHooks {
    MonitorEvents* events = nullptr;
    AudioOutput* audio = nullptr;     // no audio playout when absent
    std::function<void()> ptzTick;   // camera control, after every capture
};

// Set once before the first session.
void setSessionHooks(SessionHooks hooks);

void startReceiverSession();
// Asks the running session to end and returns at once.
void stopReceiverSession();
// Restarts a running session, or starts one.
void sessionSwitch();
// Waits up to `timeout_ms` for the running session to end; false if it is still running.
bool waitForSessionEnd(int timeout_ms);
// The program is ending: stops the session, cancels a restart on its way, and waits up to
// `timeout_ms` until no receive thread is left; false if one still runs.
bool endReceiverSessions(int timeout_ms);

// Sends a zero-terminated text upstream with its terminator counted; false without a receiver.
bool sendMetadataToSource(const char* text);

inline constexpr const char* kProductElement =
    "<rvx_product long_name=\"Feedviewer\" short_name=\"Feedviewer\"  manufacturer=\"Pellor\" session=\"default\" "
    "model_name=\"Feedviewer\" />";
inline constexpr const char* kHardwareAccelerationElement = "<rvx_hwaccel enabled=\"true\"/>";

// The custom-metadata dialog's text: a text naming "exposure_v2" sets manual exposure on all three
// levels (0.5 when it holds "50", else 1.0 when it holds "100", else 0.0); any other text goes
// upstream as metadata, its terminator not counted. False without a receiver.
bool sendCustomMetadata(const std::string& text);
float customExposureLevel(const std::string& text);

}  // namespace feedviewer
