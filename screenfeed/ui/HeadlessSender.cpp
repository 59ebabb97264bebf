/*
 * Runs the engine without a window: start fills the settings from defaults and options, starts
 * capture and, if chosen, audio, and then a timer prints readings computed from the difference
 * between successive engine counts.
 */
#include "ui/HeadlessSender.h"

#include <cstdio>

#include "common/clock.h"

namespace screenfeed {
namespace {

constexpr int kReadingIntervalMs = 1000;

}  // namespace

HeadlessSender::HeadlessSender(ScreenfeedEngine& engine, const StartupOptions& options)
    : engine_(engine), options_(options) {
    readings_timer_.setInterval(kReadingIntervalMs);
    connect(&readings_timer_, &QTimer::timeout, this, &HeadlessSender::printReadings);
}

// The order matters: options are applied over the defaults, and the settings are complete before
// the application list, the display tick and the audio use them.
void HeadlessSender::start() {
    std::printf("RVXlib_version = %s\n", RVXlib_version());
    ScreenSenderSettings& settings = engine_.settings();
    const int screen_count = static_cast<int>(engine_.listScreens().size());
    setDefaultScreenSettings(settings);
    applyStartupOptions(options_, settings);
    // whichScreen counts from 0 and the message from 1: with two screens, a value of 2 reports
    // screen 3 as absent and falls back to the first.
    if (settings.whichScreen >= screen_count) {
        std::fprintf(stderr, "screenfeed: there is no screen %d; capturing screen 1\n", settings.whichScreen + 1);
        settings.whichScreen = 0;
    }
    engine_.audio().setMuteSound(settings.muteSound);
    // Installed before loadApplicationMenu, which ends by calling the first hook; its index is 0
    // when the application is gone, so only an empty list needs the check.
    engine_.setHooks({[this] {
                          const auto& applications = engine_.applications();
                          const int index = engine_.settings().applicationIndex;
                          if (engine_.settings().screenOrAppMode == kCaptureApplication && !applications.empty())
                              std::printf("Application: %s\n", applications[static_cast<std::size_t>(index)].name.c_str());
                      },
                      {},
                      [](int channel_count) { std::printf("Audio channels: %d\n", channel_count); }});
    engine_.loadApplicationMenu();
    engine_.startDisplayLink();
    if (settings.audioInput) {
        engine_.audio().listInputDevices();
        engine_.startAudioCapture();
    }
    last_reading_us_ = common::wallClockUs();
    readings_timer_.start();
}

void HeadlessSender::printReadings() {
    const SenderReadings readings = engine_.readings();
    const std::int64_t now_us = common::wallClockUs();
    const double seconds = static_cast<double>(now_us - last_reading_us_) / 1e6;
    // Divides by the time measured, not the nominal interval, so a late timer does not skew the
    // rate: 30 frames in 1.25 s give 24.00. A wall clock that stood still or was set back gives 0.
    const double frame_rate = seconds > 0 ? static_cast<double>(readings.frames.sent - last_counts_.sent) / seconds : 0.0;
    std::printf("Frame rate: %.2f FPS, picture %dx%d, dropped %lld, connections %d, audio %d channels peak %.3f\n",
                frame_rate, readings.width, readings.height,
                static_cast<long long>(readings.frames.dropped - last_counts_.dropped), readings.connections,
                readings.audio_channels, readings.audio_peak);
    last_counts_ = readings.frames;
    last_reading_us_ = now_us;
}

}  // namespace screenfeed
