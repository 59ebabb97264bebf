/*
 * Joins screen capture, the video sender, audio capture and the settings into one running engine.
 * Each display tick posts a capture pass to the main thread and offers the latest picture to the
 * video sender, without waiting for that pass. The pass, updateRVXOutput, builds its request from
 * the current settings, so changes apply from the next capture. capture_buffer_ links the two
 * sides, and its lock guards the size, the pixels and capture_fresh_. Audio goes its own way,
 * through sendAudioFrame to the same sender.
 */
#include "core/screenfeed_engine.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "capture/prescale.h"
#include "common/clock.h"
#include "core/crop_frame.h"
#include "core/frame_rates.h"

namespace screenfeed {
namespace {

// The application list is rebuilt when 61 or more sixtieths of a second have passed.
constexpr std::int64_t kRefreshTicks = 61;
constexpr int kSpaceChangeRebuildDelayMs = 1000;

// One second is 10,000,000 units of 100 ns and gives 60 ticks. Multiplying before dividing keeps
// the fractions of a second: 5,000,000 units give 30, not 0.
std::int64_t tickCount() { return common::hostClock100ns() * 60 / 10'000'000; }

}  // namespace

ScreenfeedEngine::ScreenfeedEngine(std::unique_ptr<CaptureBackend> backend, PointerOverlay overlay,
                                   EngineServices services)
    : services_(std::move(services)),
      capture_(std::move(backend), std::move(overlay)),
      video_sender_(sender_),
      audio_(*this) {
    // frameRateCode starts at 0 in the struct, which would declare 23.976 frames a second; the
    // reset derives it from the default mode, 60.
    setDefaultScreenSettings(settings_);
}

ScreenfeedEngine::~ScreenfeedEngine() {
    // The ticks stop first because they use the audio and video parts. Those stop next, before any
    // member is destroyed, as sender_ must not be destroyed while a send is running.
    if (display_link_) display_link_->stop();
    audio_.stop();
    video_sender_.stop();
}

const std::vector<ScreenInfo>& ScreenfeedEngine::listScreens() {
    const auto& screens = capture_.refreshScreens();
    for (std::size_t i = 0; i < screens.size(); ++i)
        std::printf("Screen %d height=%d\n", static_cast<int>(i), static_cast<int>(screens[i].frame.height));
    // Kept from the last listing: handCaptureToSender uses the retina flag to decide on the
    // pre-scale, so a change of screens counts only after another call.
    max_screen_height_ = capture_.maxScreenHeight();
    display_is_retina_ = capture_.displayIsRetina();
    if (display_is_retina_) std::printf("Display Is Retina\n");
    return screens;
}

void ScreenfeedEngine::startDisplayLink() {
    // A second call changes nothing, so there is never more than one link or a repeated watch from
    // here.
    if (display_link_) return;
    // The notice is passed on to the main thread, where the application list is also rebuilt.
    capture_.watchActiveSpace([this] { services_.post_to_main([this] { activeSpaceDidChange(); }); });
    display_link_ = std::make_unique<platform::DisplayLink>(services_.refresh_hz, [this](std::int64_t) { displayTick(); });
    display_link_->start();
}

CaptureRequest ScreenfeedEngine::captureRequest() const {
    CaptureRequest request;
    request.screenOrAppMode = settings_.screenOrAppMode;
    request.whichScreen = settings_.whichScreen;
    request.cropWindow = settings_.cropWindow;
    // When a source is set, its area is used in place of the stored box.
    request.cropArea = crop_area_source_ ? crop_area_source_() : cropAreaFromBox(cropBoxOf(settings_));
    request.scalingMode = settings_.scalingMode;
    request.showMouse = settings_.showMouse;
    request.bigMouse = settings_.bigMouse;
    request.applicationIndex = settings_.applicationIndex;
    request.fullScreenSpaceActive = full_screen_space_active_;
    return request;
}

void ScreenfeedEngine::updateRVXOutput() {
    // Cleared before the early return below: if a skipped pass left it set, displayTick would
    // never post another.
    pass_posted_ = false;
    if (capture_busy_ || settings_.outputLiveMode == kOutputHold) return;
    // While this is set, displayTick neither posts a pass nor offers the buffer.
    capture_busy_ = true;
    capture_buffer_.allocate();
    if (settings_.outputLiveMode == kOutputBlack) {
        // Black from the start: one capture gives the size that black frames have.
        if (captureSize().first == 0) capture_.getTheBitmap(captureRequest(), applications_, capture_buffer_);
        // Clears once for each stretch of black; the live branch resets the flag. Without pixels
        // the flag stays false and the next pass tries again.
        if (!black_handed_over_ && capture_buffer_.pixels) {
            // Only the part that is sent: the picture at its last captured size. Once handed
            // over, the frame buffer keeps it and it is sent again as it is.
            std::lock_guard lock(capture_buffer_.lock);
            // Four bytes a pixel: 1920 x 1080 clears 8,294,400 bytes. The cast comes first so that
            // the product is not worked out in int.
            std::memset(capture_buffer_.pixels.get(), 0,
                        static_cast<std::size_t>(capture_buffer_.width) * capture_buffer_.height * 4);
            capture_fresh_ = true;
            black_handed_over_ = true;
        }
        // The guard above has ended with its block, as this call locks the buffer itself.
        handCaptureToSender();
    } else if (settings_.outputLiveMode == kOutputLive) {
        black_handed_over_ = false;
        // A failed capture does not set the fresh flag, so the old picture is not marked as new.
        if (capture_.getTheBitmap(captureRequest(), applications_, capture_buffer_)) {
            std::lock_guard lock(capture_buffer_.lock);
            capture_fresh_ = true;
        }
    }
    if (settings_.autoRefresh) {
        const std::int64_t now = tickCount();
        // 61 ticks are a little over one second. The rebuild is posted, not run here, so this pass
        // ends before the list changes.
        if (now - last_refresh_tick_ >= kRefreshTicks) {
            services_.post_to_main([this] { loadApplicationMenu(); });
            last_refresh_tick_ = now;
        }
    }
    capture_busy_ = false;
}

void ScreenfeedEngine::handCaptureToSender() {
    // Before the first capture the buffer is empty and of size 0: the offer only starts the thread.
    std::lock_guard lock(capture_buffer_.lock);
    // The lock is held across the call so that the size, the pixels and the fresh flag describe
    // the same capture.
    video_sender_.handFrameToSender(capture_buffer_, capture_fresh_, kPixelTagBGRA, settings_.frameRateCode,
                                    settings_.scalingMode != kScalingNative, true,
                                    prescaleApplies(display_is_retina_, settings_.prescaleIt, capture_buffer_.width));
}

void ScreenfeedEngine::displayTick() {
    if (!capture_busy_ && settings_.outputLiveMode != kOutputHold) {
        // One pass waits in the UI thread's queue at most, however slow that thread is.
        if (!pass_posted_.exchange(true)) services_.post_to_main([this] { updateRVXOutput(); });
        // Runs on each such tick, even when the pass is still queued, so the last picture is
        // offered again while the main thread is slow.
        handCaptureToSender();
    }
    if (settings_.audioInput && hooks_.metering_updated) {
        // The hook is tested again inside the task, because it may have been removed between the
        // tick and the call.
        services_.post_to_main([this] {
            const double value = audio_.updateMetering();
            if (hooks_.metering_updated) hooks_.metering_updated(value);
        });
    }
    if (audio_.takeChannelCountChanged()) {
        services_.post_to_main([this] {
            if (hooks_.channel_count_updated) hooks_.channel_count_updated(audio_.channelCount());
        });
    }
}

// Rebuilds the list and finds the saved application by name, ignoring case; the first match wins.
// With "Editor" and "Player" in the list, a saved "player" gives index 1. No match gives 0 but
// leaves appName alone, so the choice comes back when a later list contains it.
void ScreenfeedEngine::loadApplicationMenu() {
    applications_ = capture_.buildApplicationList();
    int index = 0;
    for (std::size_t i = 0; i < applications_.size(); ++i) {
        if (strcasecmp(applications_[i].name.c_str(), settings_.appName.c_str()) == 0) {
            index = static_cast<int>(i);
            break;
        }
    }
    settings_.applicationIndex = index;
    if (hooks_.application_list_changed) hooks_.application_list_changed();
}

void ScreenfeedEngine::userChangedApplicationSelection(int index) {
    // The menu may still show an older, longer list, so an index past the end is ignored.
    if (index < 0 || index >= static_cast<int>(applications_.size())) return;
    settings_.applicationIndex = index;
    // The name is kept as well because indexes shift when the list is rebuilt; loadApplicationMenu
    // uses it to find the entry again.
    settings_.appName = applications_[static_cast<std::size_t>(index)].name;
}

void ScreenfeedEngine::userChangedOutputLive(int mode) {
    settings_.outputMode = mode;
    // Only the modes 0 to 2 reach the output; another value is stored in outputMode while the
    // output goes on as before.
    if (mode >= kOutputLive && mode <= kOutputBlack) settings_.outputLiveMode = mode;
}

void ScreenfeedEngine::userChangedFrameRateMode(int mode) {
    settings_.theFrameRateMode = mode;
    // The sender reads only the code, so it has to change together with the mode.
    settings_.frameRateCode = frameRateCodeForMode(mode);
}

void ScreenfeedEngine::userChangedMuteOption(bool mute) {
    // The setting serves the next startAudioCapture, and the call below passes the choice to
    // audio_ at once.
    settings_.muteSound = mute;
    audio_.setMuteSound(mute);
}

void ScreenfeedEngine::startAudioCapture() {
    // Set before the start so that a saved mute already holds when capture begins.
    audio_.setMuteSound(settings_.muteSound);
    audio_.start(settings_.audioInputDeviceSIOUID, settings_.allChannels);
}

void ScreenfeedEngine::stopAudioCapture() { audio_.stop(); }

void ScreenfeedEngine::activeSpaceDidChange() {
    // The program's own windows being absent from the active space is taken as the sign of a
    // full-screen space. The result goes into the next capture request, and the application list
    // follows a second later.
    const bool on_active_space = capture_.ownWindowsOnActiveSpace();
    std::printf("%s\n", on_active_space ? "REGULAR" : "FULL SCREEN");
    full_screen_space_active_ = !on_active_space;
    services_.post_to_main_later(kSpaceChangeRebuildDelayMs, [this] { loadApplicationMenu(); });
}

void ScreenfeedEngine::sendAudioFrame(const float* planar, int channel_count, int sample_rate,
                                      int channel_stride_bytes) {
    sender_.sendAudioFrame(planar, channel_count, sample_rate, channel_stride_bytes);
}

std::pair<int, int> ScreenfeedEngine::captureSize() {
    // Both numbers are read under one lock, so they belong to the same picture. Callers must not
    // already hold it.
    std::lock_guard lock(capture_buffer_.lock);
    return {capture_buffer_.width, capture_buffer_.height};
}

SenderReadings ScreenfeedEngine::readings() {
    SenderReadings readings;
    readings.frames = video_sender_.counts();
    std::tie(readings.width, readings.height) = captureSize();
    readings.connections = sender_.connectionCount();
    // Shows 0 while audio capture is stopped, whatever count audio_ still holds.
    readings.audio_channels = audio_.captureRunning() ? audio_.channelCount() : 0;
    readings.audio_peak = audio_.peakLevel();
    readings.source_name = sender_.sourceName();
    return readings;
}

}  // namespace screenfeed
