// Screenfeed's engine: the one owner of the settings record, the capture state, the send record,
// the audio state and the threads. `main` builds it and hands it to the window (or the headless
// runner); tests build a fresh one each. Its destructor stops the display tick, the audio capture
// and the sender thread, joins them, and then takes the RVX sender down.
//
// Threads:
// - UI thread (the one `post_to_main` queues on): every member not marked otherwise, the capture
//   pass, the application list, the control actions.
// - Display tick (the display-link thread): displayTick, which asks the UI thread for a capture
//   pass and hands the picture of an earlier pass to the sender thread.
// - Sender thread: the video send, paced by the SDK's clock at the chosen frame rate.
// - Audio capture thread: sendAudioFrame on the same RVX sender.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_types.h"
#include "capture/screen_capture.h"
#include "core/audio/audio_capture.h"
#include "core/rvx_sender.h"
#include "core/screen_sender_settings.h"
#include "core/video_sender_thread.h"
#include "platform/display_link.h"

namespace screenfeed {

struct EngineServices {
    // Queues work on the UI thread without waiting for it.
    std::function<void(std::function<void()>)> post_to_main;
    // The same after a delay (the list rebuild that follows a desktop change).
    std::function<void(int delay_ms, std::function<void()>)> post_to_main_later;
    double refresh_hz = 60.0;
};

// What the window shows when the engine asks; each runs on the UI thread.
struct EngineHooks {
    std::function<void()> application_list_changed;  // loadApplicationMenu's pop-up refill
    std::function<void(double indicator_value)> metering_updated;
    std::function<void(int channel_count)> channel_count_updated;
};

// What has been sent so far, for the readings.
struct SenderReadings {
    HandOffCounts frames;
    int width = 0, height = 0;  // of the last captured picture
    int connections = 0;
    int audio_channels = 0;
    float audio_peak = 0;
    std::string source_name;
};

class ScreenfeedEngine final : private AudioFrameSink {
public:
    ScreenfeedEngine(std::unique_ptr<CaptureBackend> backend, PointerOverlay overlay, EngineServices services);
    ~ScreenfeedEngine() override;
    ScreenfeedEngine(const ScreenfeedEngine&) = delete;
    ScreenfeedEngine& operator=(const ScreenfeedEngine&) = delete;

    ScreenSenderSettings& settings() { return settings_; }
    ScreenCapture& capture() { return capture_; }
    AudioCapture& audio() { return audio_; }
    // Before startDisplayLink: the display tick reads them.
    void setHooks(EngineHooks hooks) { hooks_ = std::move(hooks); }

    // The screen list: "Screen %d height=%d" printed for each, `maxScreenHeight` found, and
    // `displayIsRetina` taken from the screens' scales (the hand-off reads it).
    const std::vector<ScreenInfo>& listScreens();
    int maxScreenHeight() const { return max_screen_height_; }

    // The crop area while crop mode is on; without one the crop-box settings describe it. The
    // crop window gives its own, which follows the pointer during a drag.
    void setCropAreaSource(std::function<PointRect()> source) { crop_area_source_ = std::move(source); }
    // The program's own windows (X ids), never captured nor listed.
    void setOwnWindows(std::vector<std::uint32_t> windows) { capture_.setOwnWindows(std::move(windows)); }

    // Starts the display tick and the watch of the active desktop.
    void startDisplayLink();

    // One capture pass: live captures, black zeroes the picture (at its last size) and hands it
    // over, hold does nothing; with autoRefresh, the application list is rebuilt about once a second.
    void updateRVXOutput();
    // The display tick's work; public so that tests can drive it without a display link.
    void displayTick();

    // The application list rebuilt and `applicationIndex` found again from `appName`
    // (case-insensitively; 0 when it is gone); then application_list_changed.
    void loadApplicationMenu();
    const std::vector<ApplicationEntry>& applications() const { return applications_; }
    // `userChangedApplicationSelection`: the entry's index and name become the choice.
    void userChangedApplicationSelection(int index);

    // `userChangedOutputLive`: outputMode, and for 0 to 2 outputLiveMode, take the mode.
    void userChangedOutputLive(int mode);
    // `userChangedFrameRateMode`: theFrameRateMode and the frameRateCode it selects.
    void userChangedFrameRateMode(int mode);
    void userChangedMuteOption(bool mute);
    // Audio capture of the chosen device (`start:`), and its end (`stop:`).
    void startAudioCapture();
    void stopAudioCapture();

    // `activeSpaceDidChange`: fullScreenSpaceActive follows, and the list is rebuilt 1 s later.
    void activeSpaceDidChange();
    bool fullScreenSpaceActive() const { return full_screen_space_active_; }
    bool displayIsRetina() const { return display_is_retina_; }

    // Any thread.
    SenderReadings readings();
    // The last captured picture's size, read under the capture lock.
    std::pair<int, int> captureSize();

private:
    void sendAudioFrame(const float* planar, int channel_count, int sample_rate, int channel_stride_bytes) override;
    CaptureRequest captureRequest() const;
    void handCaptureToSender();

    EngineServices services_;
    EngineHooks hooks_;
    ScreenSenderSettings settings_;

    // Capture state.
    ScreenCapture capture_;
    CaptureBuffer capture_buffer_;
    std::vector<ApplicationEntry> applications_;
    std::function<PointRect()> crop_area_source_;
    int max_screen_height_ = 0;
    std::atomic<bool> capture_busy_{false};
    std::atomic<bool> pass_posted_{false};
    std::atomic<bool> full_screen_space_active_{false};
    std::atomic<bool> display_is_retina_{false};
    bool capture_fresh_ = false;          // under the capture lock: captured since the last hand-off
    bool black_handed_over_ = false;      // UI thread: black mode's zeroed picture went to the sender
    std::int64_t last_refresh_tick_ = 0;  // sixtieths of a second, of the last list rebuild

    // Send state: the sender is declared before the thread that sends on it, so it outlives it.
    ScreenSender sender_;
    VideoSenderThread video_sender_;

    // Audio state.
    AudioCapture audio_;

    std::unique_ptr<platform::DisplayLink> display_link_;
};

}  // namespace screenfeed
