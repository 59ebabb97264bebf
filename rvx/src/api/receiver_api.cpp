// C entry points of the receiver, camera control included.
#include "RVXlib.h"
#include "api/library_state.h"
#include "elements/control_elements.h"
#include "discovery/net_address.h"
#include "receiver/receiver.h"
#include "transport/transport_choice.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

struct RVXlib_recv_instance_type {
    // Sole owner: deleting the handle destroys the receiver with it.
    std::unique_ptr<rvx::Receiver> receiver;
};

namespace {

// Common path of both create calls. It copies the caller's texts into the settings, so they need
// not outlive the call. The finder addresses are also copied now, so a finder created later adds
// nothing to this receiver.
RVXlib_recv_instance_t createReceiver(const RVXlib_source_t& source, int color_format, int bandwidth,
                                      bool allow_fields, const char* receiver_name) {
    rvx::ReceiverSettings settings;
    if (source.p_rvx_name) settings.source_name = source.p_rvx_name;
    if (source.p_url_address) settings.address = source.p_url_address;
    // A name or an address alone is enough; with neither there is nothing to look for, and the
    // caller gets a null handle.
    if (settings.source_name.empty() && settings.address.empty()) return nullptr;
    settings.color_format = color_format;
    settings.bandwidth = bandwidth;
    settings.allow_fields = allow_fields;
    // A null or empty name keeps the default from ReceiverSettings.
    if (receiver_name && *receiver_name) settings.receiver_name = receiver_name;
    // Where to look the source up again when it goes: the finders' extra addresses, and the
    // host it was last at, whose directory knows the port it restarted on.
    settings.lookup_addresses = rvx::finderAddresses();
    if (const auto endpoint = rvx::discovery::parseEndpoint(settings.address))
        settings.lookup_addresses.push_back(endpoint->host);
    auto* instance = new RVXlib_recv_instance_type;
    // The settings are moved away here, so whatever reads them, such as the endpoint parsing
    // above, has to come earlier.
    instance->receiver = std::make_unique<rvx::Receiver>(rvx::libraryConfig(), std::move(settings));
    return instance;
}

// Refuses NaN and both infinities, so that they never reach the text of a control element. It
// checks no range: 5.0 passes here.
bool finite(std::initializer_list<float> values) {
    for (float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// Common last step of the camera-control calls. INT64_MAX is RVXlib_send_timecode_synthesize,
// which leaves the time stamp to the SDK. A null handle gives false, the same answer as a failed
// send.
bool sendControl(RVXlib_recv_instance_t instance, const std::string& element) {
    return instance && instance->receiver->sendMetadata(INT64_MAX, element);
}

}  // namespace

extern "C" {

RVXlib_recv_instance_t RVXlib_recv_create_v2(const RVXlib_recv_create_t* settings) {
    if (!settings) return nullptr;
    // This older struct has no field for a receiver name, so null is passed and the default name
    // stays.
    return createReceiver(settings->source_to_connect_to, settings->color_format, settings->bandwidth,
                          settings->allow_video_fields, nullptr);
}

RVXlib_recv_instance_t RVXlib_recv_create_v3(const RVXlib_recv_create_v3_t* settings) {
    if (!settings) return nullptr;
    return createReceiver(settings->source_to_connect_to, settings->color_format, settings->bandwidth,
                          settings->allow_video_fields, settings->p_rvx_recv_name);
}

// Deleting a null handle does nothing.
void RVXlib_recv_destroy(RVXlib_recv_instance_t instance) { delete instance; }

int RVXlib_recv_capture_v2(RVXlib_recv_instance_t instance, RVXlib_video_frame_v2_t* video,
                           RVXlib_audio_frame_v2_t* audio, RVXlib_metadata_frame_t* metadata, uint32_t timeout_in_ms) {
    // Error rather than none, so that a polling loop can tell a null handle from a time-out.
    if (!instance) return RVXlib_frame_type_error;
    return instance->receiver->capture(video, audio, metadata,
                                       static_cast<int>(std::min<uint32_t>(timeout_in_ms, INT32_MAX)));
}

void RVXlib_recv_free_video_v2(RVXlib_recv_instance_t instance, const RVXlib_video_frame_v2_t* video) {
    // Only the receiver knows whether the picture lies in a sender's shared ring.
    if (instance && video) instance->receiver->freeVideo(*video);
}

// The samples are released with free() and the handle is not used, so it may be null. The frame is
// const and its pointer is not cleared: passing the same frame twice would free the memory twice.
void RVXlib_recv_free_audio_v2(RVXlib_recv_instance_t, const RVXlib_audio_frame_v2_t* audio) {
    if (audio) std::free(audio->p_data);
}

// Works like the audio call: the handle is ignored, and a frame may be passed once only.
void RVXlib_recv_free_metadata(RVXlib_recv_instance_t, const RVXlib_metadata_frame_t* metadata) {
    if (metadata) std::free(metadata->p_data);
}

// Counterpart of the malloc() in RVXlib_recv_get_web_control. The cast is needed because free()
// takes a non-const pointer; null is accepted.
void RVXlib_recv_free_string(RVXlib_recv_instance_t, const char* text) { std::free(const_cast<char*>(text)); }

bool RVXlib_recv_send_metadata(RVXlib_recv_instance_t instance, const RVXlib_metadata_frame_t* metadata) {
    if (!instance || !metadata) return false;
    // The text is a view into the caller's buffer, cut by the length rule of metadataText; null
    // data becomes an empty text.
    return instance->receiver->sendMetadata(metadata->timecode, rvx::metadataText(metadata->p_data, metadata->length));
}

bool RVXlib_recv_set_tally(RVXlib_recv_instance_t instance, const RVXlib_tally_t* tally) {
    if (!instance || !tally) return false;
    // The two flags are passed by value, so the caller's struct is not kept.
    return instance->receiver->setTally({tally->on_program, tally->on_preview});
}

void RVXlib_recv_add_connection_metadata(RVXlib_recv_instance_t instance, const RVXlib_metadata_frame_t* metadata) {
    if (!instance || !metadata) return;
    instance->receiver->addConnectionMetadata(rvx::metadataText(metadata->p_data, metadata->length));
}

void RVXlib_recv_clear_connection_metadata(RVXlib_recv_instance_t instance) {
    if (instance) instance->receiver->clearConnectionMetadata();
}

int RVXlib_recv_get_no_connections(RVXlib_recv_instance_t instance) {
    // && binds tighter than ?:, so a null handle gives 0 without touching the receiver.
    return instance && instance->receiver->connected() ? 1 : 0;
}

void RVXlib_recv_get_performance(RVXlib_recv_instance_t instance, int64_t* video_received, int64_t* video_dropped,
                                 int64_t* video_bytes) {
    // With a null handle the outputs still get the defaults of ReceiverStatistics instead of
    // staying unset. Otherwise a single statistics() call supplies all three numbers.
    rvx::ReceiverStatistics statistics;
    if (instance) statistics = instance->receiver->statistics();
    if (video_received) *video_received = statistics.video_received;
    if (video_dropped) *video_dropped = statistics.video_dropped;
    if (video_bytes) *video_bytes = statistics.video_bytes;
}

const char* RVXlib_recv_get_transport(RVXlib_recv_instance_t instance) {
    if (!instance) return nullptr;
    // The name is turned into a transport value and back, because the statistics object is a
    // temporary that ends with this statement; a pointer into it could not be returned. A text
    // that names no transport gives null.
    const auto transport = rvx::transport::transportNamed(instance->receiver->statistics().transport);
    // The names are literals, which live as long as the library.
    return transport ? rvx::transport::transportName(*transport).data() : nullptr;
}

void RVXlib_recv_get_losses(RVXlib_recv_instance_t instance, int64_t* video_lost, int64_t* audio_lost,
                            int64_t* datagrams_refused) {
    rvx::ReceiverStatistics statistics;
    // One call again feeds all the outputs, and a null handle leaves the defaults in place.
    if (instance) statistics = instance->receiver->statistics();
    if (video_lost) *video_lost = statistics.video_lost;
    if (audio_lost) *audio_lost = statistics.audio_lost;
    if (datagrams_refused) *datagrams_refused = statistics.datagrams_refused;
}

bool RVXlib_recv_ptz_is_supported(RVXlib_recv_instance_t instance) {
    return instance && instance->receiver->ptzSupported();
}

// Returns a heap copy, since the local string ends with the call; the caller owns it. Null can
// mean no handle, no page or no memory, and the caller cannot tell which.
const char* RVXlib_recv_get_web_control(RVXlib_recv_instance_t instance) {
    if (!instance) return nullptr;
    const auto address = instance->receiver->webControl();
    if (address.empty()) return nullptr;
    // One byte more for the terminating zero, which the memcpy below copies along with the text.
    auto* text = static_cast<char*>(std::malloc(address.size() + 1));
    if (text) std::memcpy(text, address.c_str(), address.size() + 1);
    return text;
}

bool RVXlib_recv_ptz_zoom(RVXlib_recv_instance_t instance, float zoom_value) {
    // The check comes first and && stops there, so a value that is not finite neither builds nor
    // sends an element. The other camera calls that take floats follow the same pattern.
    return finite({zoom_value}) && sendControl(instance, rvx::ptzZoom(zoom_value));
}

bool RVXlib_recv_ptz_zoom_speed(RVXlib_recv_instance_t instance, float zoom_speed) {
    return finite({zoom_speed}) && sendControl(instance, rvx::ptzZoomSpeed(zoom_speed));
}

bool RVXlib_recv_ptz_pan_tilt(RVXlib_recv_instance_t instance, float pan_value, float tilt_value) {
    // Both axes are checked together and travel in one element, so a bad tilt also holds back the
    // pan.
    return finite({pan_value, tilt_value}) && sendControl(instance, rvx::ptzPanTilt(pan_value, tilt_value));
}

bool RVXlib_recv_ptz_pan_tilt_speed(RVXlib_recv_instance_t instance, float pan_speed, float tilt_speed) {
    return finite({pan_speed, tilt_speed}) && sendControl(instance, rvx::ptzPanTiltSpeed(pan_speed, tilt_speed));
}

bool RVXlib_recv_ptz_store_preset(RVXlib_recv_instance_t instance, int preset_no) {
    // Preset 0 is accepted and negative numbers are refused; no upper limit is applied here.
    return preset_no >= 0 && sendControl(instance, rvx::ptzStorePreset(preset_no));
}

bool RVXlib_recv_ptz_recall_preset(RVXlib_recv_instance_t instance, int preset_no, float speed) {
    // The speed is checked as well as the number: preset 3 with a NaN speed sends nothing.
    return preset_no >= 0 && finite({speed}) && sendControl(instance, rvx::ptzRecallPreset(preset_no, speed));
}

// There is no value to check, so the result is simply that of the send.
bool RVXlib_recv_ptz_auto_focus(RVXlib_recv_instance_t instance) { return sendControl(instance, rvx::ptzAutoFocus()); }

bool RVXlib_recv_ptz_focus(RVXlib_recv_instance_t instance, float focus_value) {
    return finite({focus_value}) && sendControl(instance, rvx::ptzFocus(focus_value));
}

bool RVXlib_recv_ptz_focus_speed(RVXlib_recv_instance_t instance, float focus_speed) {
    return finite({focus_speed}) && sendControl(instance, rvx::ptzFocusSpeed(focus_speed));
}

bool RVXlib_recv_ptz_white_balance_auto(RVXlib_recv_instance_t instance) {
    return sendControl(instance, rvx::ptzWhiteBalanceAuto());
}

bool RVXlib_recv_ptz_white_balance_manual(RVXlib_recv_instance_t instance, float red, float blue) {
    // One value that is not finite refuses the pair, so red is never sent without blue.
    return finite({red, blue}) && sendControl(instance, rvx::ptzWhiteBalanceManual(red, blue));
}

bool RVXlib_recv_ptz_exposure_auto(RVXlib_recv_instance_t instance) {
    return sendControl(instance, rvx::ptzExposureAuto());
}

bool RVXlib_recv_ptz_exposure_manual(RVXlib_recv_instance_t instance, float exposure_level) {
    return finite({exposure_level}) && sendControl(instance, rvx::ptzExposureManual(exposure_level));
}

bool RVXlib_recv_ptz_exposure_manual_v2(RVXlib_recv_instance_t instance, float iris, float gain, float shutter_speed) {
    // All three values must be finite, as they go out in a single element; a bad gain also holds
    // back iris and shutter speed.
    return finite({iris, gain, shutter_speed}) &&
           sendControl(instance, rvx::ptzExposureManualV2(iris, gain, shutter_speed));
}

}  // extern "C"
