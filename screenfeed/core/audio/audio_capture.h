// Screenfeed's audio capture: the device tables, one capture of an input device at a time through
// libsoundio, and the level meter and channel display that the window shows.
//
// Threads and who calls what:
// - UI thread: listInputDevices (once, at start-up), the tables, start, stop, setMuteSound,
//   updateMetering.
// - Display tick: takeChannelCountChanged, channelCount, captureRunning, peakLevel, meterLevel
//   (plain atomic reads; any thread may make them).
// - Capture thread (owned by AudioCapture, one at a time): opens the device, drains the ring
//   buffer every 40 ms and hands each pass's planar buffer to AudioFrameSink::sendAudioFrame.
// - libsoundio's device thread: fills the ring buffer; never reaches the sink.
// The destructor stops the capture and joins its thread before it returns; the sink must outlive
// the AudioCapture that sends to it.
#pragma once

#include <atomic>
#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

#include "core/audio/audio_devices.h"
#include "core/audio/audio_frame_sink.h"

namespace screenfeed {

class AudioCapture {
public:
    explicit AudioCapture(AudioFrameSink& sink);
    ~AudioCapture();

    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Fills both device tables from the backend (RVX_AUDIO_BACKEND, else libsoundio's own order);
    // a second call does nothing. Takes about 0.2 s while the backend's device list settles.
    void listInputDevices();
    const AudioDeviceTable& inputDeviceTable() const { return devices_.inputs; }
    const AudioDeviceTable& outputDeviceTable() const { return devices_.outputs; }
    // A loopback input is listed: "BlackHole" or a PulseAudio "Monitor of ..." source; the window
    // then hides its help button for getting one.
    bool loopbackDevicePresent() const { return devices_.loopbackPresent(); }

    // Starts capturing the input device with this id (the default input when no device has it or
    // it is empty), sending at most two channels unless `all_channels`. A capture already under
    // way is asked to end first; the new one opens when it has ("waiting for audio" is printed each
    // second until then). Returns at once.
    void start(std::string_view device_id, bool all_channels);
    // Asks the capture to end after its current pass; returns at once.
    void stop();
    // Set while a capture loop runs (after the device has opened, until its last pass).
    bool captureRunning() const { return capture_running_.load(); }

    // While set, every buffer handed to the sink is silence of the captured shape (same channels,
    // rate and length), so receivers hear nothing and the meter shows 0. Applies from the next pass.
    void setMuteSound(bool mute) { mute_sound_.store(mute); }
    bool muteSound() const { return mute_sound_.load(); }

    // Channels sent by the current capture, for the channel display.
    int channelCount() const { return channel_count_.load(); }
    // True once after each change of channelCount; the display tick then asks the UI thread for
    // updateChannelCount.
    bool takeChannelCountChanged() { return channel_count_changed_.exchange(false); }

    // Largest value (not magnitude) among 0 and the first channel's samples of the last buffer sent.
    float peakLevel() const { return peak_level_.load(); }
    float meterLevel() const { return meter_level_.load(); }
    // Once per display refresh while audio input is on: the meter rises at once to a higher peak
    // and otherwise falls by a factor of 0.9. Returns the indicator's value, meterLevel x 100.
    double updateMetering();

private:
    struct Session;

    void waitForPrevious(Session& session);
    void captureMain(Session& session, std::stop_token stop);

    AudioFrameSink& sink_;
    AudioDevices devices_;
    std::vector<float> planar_;  // one pass's planar frame; allocated by the first capture, then kept

    std::atomic<bool> capture_running_{false};
    std::atomic<bool> mute_sound_{false};
    std::atomic<int> channel_count_{0};
    std::atomic<bool> channel_count_changed_{false};
    std::atomic<float> peak_level_{0.0f};
    std::atomic<float> meter_level_{0.0f};

    // The newest capture; it owns the one before until that has ended. Last, so that its thread
    // is joined before anything it uses goes.
    std::unique_ptr<Session> session_;
};

}  // namespace screenfeed
