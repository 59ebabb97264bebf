/*
 * Runs the video and audio sender threads around one RVX sender. submitFrame starts both threads
 * if there is no record, then copies the picture into it; the video thread sends it in a loop
 * through sendAFrameViaRVX, which makes the sender at the first frame, scales if the settings ask
 * for it, stamps the timecode and polls for return metadata. The audio thread reaches the same
 * sender through sendAudio. Both threads are detached, so a stop lowers their flags and waits for
 * the alive flags, and the video thread destroys its sender on the way out.
 */
#include "core/sender_engine.h"

#include <RVXlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "common/clock.h"
#include "common/kvm_decoder.h"
#include "core/audio_sender.h"
#include "core/engine_settings.h"
#include "core/metadata_texts.h"
#include "core/on_air_frame.h"
#include "core/sender_control.h"
#include "core/sender_readings.h"
#include "core/video_scaler.h"
#include "core/video_timeline.h"

namespace patternfeed {
namespace {

EngineHooks hooks;

// The record of the running engine; the threads hold their own reference, so a thread that
// outlives a stop never reads a freed buffer.
std::shared_ptr<SenderControl> control;

std::atomic<bool> video_alive{false};
std::atomic<bool> first_frame_sent{false};

// The RVX sender. The video thread creates and destroys it; the audio thread and the main thread
// (metadata, PTZ emulation) send on it under the shared lock, so no call races its destruction.
std::shared_mutex sender_lock;
RVXlib_send_instance_t sender = nullptr;

// Scaled pictures: allocated at the first scaled frame, kept for the life of the process. Sized
// for the largest target, a doubled 1920x1080 BGRA picture.
std::unique_ptr<std::uint8_t[]> scaled_buffer;
VideoScaler scaler;

FixedIntervalDeadline fixed_interval_deadline;

// The record of the video thread, seen only on that thread: animation frames that it submits go
// to its own record, whatever the main thread does meanwhile.
thread_local SenderControl* video_thread_record = nullptr;

// A video thread that outlived a stop must not destroy the sender of the thread after it.
thread_local RVXlib_send_instance_t sender_of_this_thread = nullptr;

// The timecodes of the frames this thread's sender sends.
thread_local VideoTimeline video_timeline;

// One pass over the input, so the ampersands it writes are not escaped again. Single quotes pass
// unchanged, so the result fits only an attribute in double quotes, as capabilityElement writes
// it.
std::string escapedAttribute(std::string_view value) {
    std::string escaped;
    for (const char c : value) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

void copyIntoRecord(SenderControl& record, const std::uint8_t* picture, int width, int height, PixelFormat format,
                    int frame_rate_code, int frame_format, int animation_frame) {
    // Lowered before the wait below: with `ready` still set the video thread would go on
    // resending, and `busy` would drop only for moments between two sends.
    record.ready = 0;
    std::lock_guard lock(record.submit_mutex);
    while (record.busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The picture's own size bounds the copy, so a picture smaller than the last loaded pattern
    // is never read past its end.
    const std::size_t bytes = std::min(pictureBytes(format, width, height), kSenderBufferBytes);
    std::memcpy(record.buffer.get(), picture, bytes);
    record.width = width;
    record.height = height;
    record.pixel_format = format;
    record.frame_rate_code = frame_rate_code;
    record.frame_format = frame_format;
    record.animation_frame = animation_frame;
    record.ready = 1;
}

// Uses `sender` without locking or testing it, so the caller must hold `sender_lock` and know that
// a sender exists.
void attachConnectionMetadata(const std::string& text) {
    RVXlib_metadata_frame_t frame{static_cast<int>(text.size()), RVXlib_send_timecode_synthesize,
                                  const_cast<char*>(text.c_str())};
    RVXlib_send_add_connection_metadata(sender, &frame);
}

RVXlib_send_instance_t createNamedSender(std::string_view suffix, bool clock_video) {
    const std::string name = sourceName(suffix);
    const RVXlib_send_create_t settings{name.c_str(), nullptr, clock_video, false};
    return RVXlib_send_create(&settings);
}

std::string fullSourceName(RVXlib_send_instance_t created) {
    const RVXlib_source_t* source = RVXlib_send_get_source_name(created);
    return source && source->p_rvx_name ? source->p_rvx_name : std::string();
}

// Reports the name to the user: "created" only for a source that receivers can find.
void reportSourceName(const SourceNaming& naming) {
    if (!naming.note.empty()) std::fprintf(stderr, "patternfeed: %s\n", naming.note.c_str());
    if (naming.announced) std::printf("RVXlib_send_create created : %s\n", naming.name.c_str());
    std::fflush(stdout);
    if (hooks.source_named) hooks.source_named(naming);
}

void createSender(bool clock_video) {
    const std::string& asked_suffix = engineSettings().source_name_suffix;
    std::string suffix = asked_suffix;
    RVXlib_initialize();
    RVXlib_send_instance_t created = createNamedSender(suffix, clock_video);
    if (!created) return;
    std::string full_name = fullSourceName(created);
    // The SDK names the source after the machine as well, which only it knows: a name that came
    // out too long is made again with the suffix cut to what fits.
    if (full_name.size() > kMaxSourceNameBytes && full_name.size() >= sourceName(suffix).size()) {
        // The difference is what the SDK adds around the name, and the second test above keeps it
        // from wrapping below zero. With a machine name of 9 bytes it adds 12, which leaves 250 -
        // 12 - 11 = 227 bytes for the suffix.
        const std::string fitted = fittingSuffix(suffix, full_name.size() - sourceName(suffix).size());
        if (fitted != suffix) {
            RVXlib_send_destroy(created);
            suffix = fitted;
            created = createNamedSender(suffix, clock_video);
            if (!created) return;
            full_name = fullSourceName(created);
        }
    }
    // Called before the lock is taken and `sender` is set: the source_named hook can therefore
    // take `sender_lock` itself, but sendMetadataText would still give it -1.
    reportSourceName(describeSourceName(full_name, asked_suffix, suffix));
    std::unique_lock lock(sender_lock);
    sender = created;
    sender_of_this_thread = created;
    video_timeline.restart();
    if (engineSettings().ptz_emulation) attachConnectionMetadata(capabilityElement(false, engineSettings().web_control_url));
}

void destroySender() {
    std::unique_lock lock(sender_lock);
    if (sender_of_this_thread && sender == sender_of_this_thread) {
        RVXlib_send_destroy(sender);
        sender = nullptr;
    }
    sender_of_this_thread = nullptr;
    RVXlib_destroy();
}

// Receivers' upstream metadata: KVM messages decoded and printed, anything else printed as is.
void pollReturnChannel() {
    RVXlib_metadata_frame_t metadata{};
    // The timeout of 0 keeps the video thread from waiting here. One call takes at most one
    // message, so a burst of messages is worked off one per picture sent.
    if (RVXlib_send_capture(sender, &metadata, 0) != RVXlib_frame_type_metadata) return;
    if (metadata.p_data) {
        if (common::kvmIsMessageText(metadata.p_data))
            common::kvmPrintMetadata(metadata.p_data);
        else
            std::printf("Received meta-data : %s\n", metadata.p_data);
        std::fflush(stdout);
    }
    RVXlib_send_free_metadata(sender, &metadata);
}

// Sends the record's picture over and over until `running` drops. Pacing is left to
// sendAFrameViaRVX; the loop itself sleeps only while no picture is ready.
void runVideoSenderThread(std::shared_ptr<SenderControl> record) {
    first_frame_sent = false;
    video_alive = true;
    video_thread_record = record.get();
    record->running = 1;
    SenderReadings readings;
    while (record->running) {
        if (!record->ready) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        record->busy = 1;
        readings.frameStarting(common::wallClockUs());
        const std::size_t bytes =
            sendAFrameViaRVX(record->buffer.get(), record->width, record->height, record->pixel_format,
                             record->frame_rate_code, record->frame_format, record->animation_frame);
        first_frame_sent = true;
        int connections = 0;
        {
            std::shared_lock lock(sender_lock);
            if (sender) connections = RVXlib_send_get_no_connections(sender, 0);
        }
        const int frames_per_reading = kFrameRates[static_cast<std::size_t>(record->frame_rate_code)].frames_per_reading;
        if (const auto reading = readings.frameSent(common::wallClockUs(), bytes, connections, frames_per_reading)) {
            // These hooks run while `busy` is still 1. A submitFrame from one of them on this
            // thread would wait in copyIntoRecord for a flag that only this thread clears, and
            // never return.
            if (reading->frame_rate && hooks.frame_rate_text) hooks.frame_rate_text(*reading->frame_rate);
            if (reading->data_rate && hooks.data_rate_text) hooks.data_rate_text(*reading->data_rate);
            if (reading->connections && hooks.connections_text) hooks.connections_text(*reading->connections);
            if (hooks.reading_taken) hooks.reading_taken();
        }
        // Dropped before frame_sent, because that hook may submit the next animation frame on this
        // thread, and copyIntoRecord waits for `busy` to be 0.
        record->busy = 0;
        if (hooks.frame_sent) hooks.frame_sent(record->running != 0);
    }
    destroySender();
    // Comes last, so that a stop that sees it false knows destroySender has run.
    video_alive = false;
}

// The second test covers the time in which the sender is made but its first picture is still being
// sent.
bool audioMaySend() {
    if (first_frame_sent) return true;
    std::shared_lock lock(sender_lock);
    return sender != nullptr;
}

void sendAudio(const float* samples, int channels, std::int64_t timecode) {
    std::shared_lock lock(sender_lock);
    if (!sender) return;
    RVXlib_audio_frame_v2_t frame{};
    frame.sample_rate = kAudioSampleRate;
    frame.no_channels = channels;
    frame.no_samples = kSamplesPerTick;
    frame.timecode = timecode;
    frame.p_data = const_cast<float*>(samples);
    frame.channel_stride_in_bytes = kChannelStrideBytes;
    RVXlib_send_send_audio(sender, &frame);
}

// The thread is detached, so its end shows only in the alive flags. A system that gives no thread
// yields false here instead of an exception.
bool startThread(auto&& body) {
    try {
        std::thread(std::forward<decltype(body)>(body)).detach();
        return true;
    } catch (const std::system_error&) {
        std::printf("error creating thread.\n");
        return false;
    }
}

// Without an audio thread the engine still runs, with pictures only; without a video thread it
// does not, and the record is dropped so that the next submitFrame tries the start again.
bool startEngine() {
    control = std::make_shared<SenderControl>();
    // The frame on air of an earlier run is none of this run's timeline.
    publishOnAirFrame({});
    AudioThreadFlags& audio = audioThreadFlags();
    audio.run = true;
    if (!startThread([] { runAudioSenderThread(audioMaySend, sendAudio); })) audio.run = false;
    if (!startThread([record = control] { runVideoSenderThread(record); })) {
        audio.run = false;
        control.reset();
        return false;
    }
    return true;
}

}  // namespace

void setEngineHooks(EngineHooks new_hooks) { hooks = std::move(new_hooks); }

// On the video thread the picture goes to that thread's own record and neither starts nor waits
// for the engine. On other threads a missing record means a stopped engine, so it is started and
// its `running` flag awaited.
int submitFrame(const std::uint8_t* picture, int width, int height, PixelFormat format, int frame_rate_code,
                int frame_format, int animation_frame) {
    if (video_thread_record) {
        copyIntoRecord(*video_thread_record, picture, width, height, format, frame_rate_code, frame_format,
                       animation_frame);
        return 0;
    }
    if (!control && !startEngine()) return -1;
    while (!control->running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    copyIntoRecord(*control, picture, width, height, format, frame_rate_code, frame_format, animation_frame);
    return 0;
}

void requestSenderThreadsStop() {
    if (control) control->running = 0;
    audioThreadFlags().run = false;
}

// 30 waits of 100 ms make the 3 s limit, and the loop ends early once both threads are done.
// Resetting the record drops only this reference; a video thread still running keeps its own.
void stopSenderThreads() {
    requestSenderThreadsStop();
    for (int i = 0; i < 30 && (video_alive || audioThreadFlags().alive); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    control.reset();
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

bool senderEngineRunning() { return control != nullptr; }

std::size_t sendAFrameViaRVX(const std::uint8_t* picture, int width, int height, PixelFormat format,
                             int frame_rate_code, int frame_format, int animation_frame) {
    // Two rate codes make a sender that does not clock the video: the benchmark and the 39,600 us
    // schedule, which has its own wait further down. The choice is made only when the sender is
    // made and lasts until it is destroyed.
    if (!sender) createSender(frame_rate_code != kBenchmarkRateCode && frame_rate_code != kFastTwentyFiveRateCode);
    if (!sender) return 0;

    const EngineSettings& settings = engineSettings();
    const bool unchanged = format == PixelFormat::P216 || settings.image_size_code == settings.pattern_size_code;
    const std::uint8_t* data = picture;
    if (!unchanged) {
        // Exact doubling, such as 1920x1080 to 3840x2160, goes through pixelDouble, other targets
        // through the scaler. At 4 bytes a pixel that result takes 33,177,600 bytes, the whole of
        // the buffer.
        const PictureSize target = scaleTarget(width, height, settings.image_size_code);
        if (!scaled_buffer) scaled_buffer = std::make_unique<std::uint8_t[]>(kSenderBufferBytes);
        if (target.width == 2 * width && target.height == 2 * height)
            pixelDouble(picture, width, height, format, scaled_buffer.get());
        else if (!scaler.scale(picture, {width, height}, format, scaled_buffer.get(), target))
            return 0;
        data = scaled_buffer.get();
        width = target.width;
        height = target.height;
    }

    // `frame_rate_code` is used as an index unchecked, here and in the video thread's loop, so a
    // caller must pass a row that exists in the table.
    const FrameRate& rate = kFrameRates[static_cast<std::size_t>(frame_rate_code)];
    RVXlib_video_frame_v2_t frame{};
    frame.xres = width;
    frame.yres = height;
    frame.FourCC = fourCC(format);
    frame.frame_rate_N = rate.numerator;
    frame.frame_rate_D = rate.denominator;
    frame.picture_aspect_ratio = pictureAspect(settings.image_size_code, settings.anamorphic);
    frame.frame_format_type = frame_format == kSeparateFields ? RVXlib_frame_format_type_field_0 : frame_format;
    frame.p_data = const_cast<std::uint8_t*>(data);
    frame.line_stride_in_bytes = lineStrideBytes(format, width);
    const std::string_view colour = colourInformationText(settings.colour_information);
    // A string_view need not end in a zero byte, and the frame holds a bare pointer, so this copy
    // must live until the last send below.
    const std::string colour_text(colour);
    frame.p_metadata = colour.empty() ? nullptr : colour_text.c_str();

    // The wait comes before the timecode is taken, so that the timecode reads the clock at the
    // sending moment and not one interval early.
    if (frame_rate_code == kFastTwentyFiveRateCode && unchanged)
        common::waitUntilUs(fixed_interval_deadline.next(common::wallClockUs()));

    // The frame's timecode is the moment it goes on air; the audio places its sync clicks by it.
    frame.timecode = video_timeline.nextFrame(common::wallClockUs() * 10, frame_rate_code);
    const double frame_interval = VideoTimeline::frameInterval(frame_rate_code);
    publishOnAirFrame({animation_frame, frame.timecode, frame_interval});

    std::size_t bytes = 0;
    if (frame_format == kSeparateFields) {
        frame.yres = height / 2;
        frame.line_stride_in_bytes *= 2;
        RVXlib_send_send_video_v2(sender, &frame);
        frame.frame_format_type = RVXlib_frame_format_type_field_1;
        frame.p_data += lineStrideBytes(format, width);
        // The second field goes on air half a frame later.
        frame.timecode = frame_interval > 0.0 ? frame.timecode + std::llround(frame_interval / 2)
                                              : RVXlib_send_timecode_synthesize;
        RVXlib_send_send_video_v2(sender, &frame);
        bytes = pictureBytes(format, width, height);
    } else {
        RVXlib_send_send_video_v2(sender, &frame);
        bytes = pictureBytes(format, width, height);
    }
    pollReturnChannel();
    return bytes;
}

int sendMetadataText(std::string_view text) {
    std::shared_lock lock(sender_lock);
    if (!sender) return -1;
    const std::string copy(text);
    RVXlib_metadata_frame_t frame{static_cast<int>(copy.size()), RVXlib_send_timecode_synthesize,
                                  const_cast<char*>(copy.c_str())};
    RVXlib_send_send_metadata(sender, &frame);
    return 0;
}

void userEnabledPTZEmulation() {
    // Set first: if no sender exists yet, createSender reads this and attaches the element when it
    // makes one.
    engineSettings().ptz_emulation = true;
    std::shared_lock lock(sender_lock);
    if (sender) attachConnectionMetadata(capabilityElement(true, engineSettings().web_control_url));
}

// Both orders hold the same attributes; `ptz_first` only moves krv_ptz ahead of the KVM pair.
// createSender asks for it behind them, userEnabledPTZEmulation for it in front.
std::string capabilityElement(bool ptz_first, std::string_view web_control) {
    std::string element = "<rvx_capabilities";
    if (ptz_first) element += " krv_ptz=\"true\"";
    element += " krv_kvm=\"true\" kvm_is_supported=\"true\"";
    if (!ptz_first) element += " krv_ptz=\"true\"";
    element += " krv_pan_tilt=\"true\" krv_zoom=\"true\" krv_iris=\"true\" krv_white_balance=\"true\""
               " krv_exposure=\"true\" krv_record=\"true\" web_control=\"";
    element += escapedAttribute(web_control);
    element += "\" rvx_type=\"RVX\"/>";
    return element;
}

}  // namespace patternfeed
