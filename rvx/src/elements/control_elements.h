// The SDK's own metadata elements: tally and camera control travel upstream as these texts,
// the capability element comes downstream in the sender's connection metadata.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rvx {

struct TallyState {
    bool on_program = false;
    bool on_preview = false;
    bool operator==(const TallyState&) const = default;
};

inline constexpr std::string_view kTallyElement = "rvx_tally";

std::string tallyElement(const TallyState& tally);
// The tally carried by a text, when the text is a tally element.
std::optional<TallyState> parseTallyElement(std::string_view text);

struct Capabilities {
    bool ptz = false;
    std::string web_control;
};

// From the sender's connection metadata: `rvx_capabilities` with krv_ptz="true", web_control.
Capabilities parseCapabilities(std::string_view connection_metadata);

// Camera-control elements, one per receiver call.
std::string ptzZoom(float zoom);
std::string ptzZoomSpeed(float speed);
std::string ptzPanTilt(float pan, float tilt);
std::string ptzPanTiltSpeed(float pan_speed, float tilt_speed);
std::string ptzStorePreset(int index);
std::string ptzRecallPreset(int index, float speed);
std::string ptzAutoFocus();
std::string ptzFocus(float distance);
std::string ptzFocusSpeed(float speed);
std::string ptzWhiteBalanceAuto();
std::string ptzWhiteBalanceManual(float red, float blue);
std::string ptzExposureAuto();
std::string ptzExposureManual(float level);
std::string ptzExposureManualV2(float iris, float gain, float shutter_speed);

}  // namespace rvx
