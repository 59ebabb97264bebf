/*
 * Turns tally states and camera commands into single empty XML elements, and reads tally and
 * capability elements back. The writers share element(), which joins a name and its attributes,
 * with number() and truth() giving the values their text form. The readers first isolate a start
 * tag with findStartTag() and then pick attributes out of it, treating absent ones as off or
 * empty.
 */
#include "elements/control_elements.h"

#include "elements/xml_attributes.h"

#include <cstdio>

namespace rvx {
namespace {

// Fixed notation with six decimals, so 0.5 becomes "0.500000" and small values never appear with
// an exponent.
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(value));
    return text;
}

// Values are copied without escaping, so callers may pass only text free of quotes and markup;
// here these are numbers, true or false, and fixed mode words. The zoom command for 0.5 gives
// <rvx_ptz_zoom zoom="0.500000"/>.
std::string element(std::string_view name, std::initializer_list<std::pair<std::string_view, std::string>> attrs) {
    std::string out = "<";
    out += name;
    for (const auto& [key, value] : attrs) {
        out += ' ';
        out += key;
        out += "=\"";
        out += value;
        out += '"';
    }
    out += "/>";
    return out;
}

const char* truth(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string tallyElement(const TallyState& tally) {
    return element(kTallyElement, {{"on_program", truth(tally.on_program)}, {"on_preview", truth(tally.on_preview)}});
}

std::optional<TallyState> parseTallyElement(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) ++start;
    // The element must come first, after optional blanks, so a tally nested inside another element
    // is not taken for one. This compares only a prefix, which "<rvx_tally2/>" also passes;
    // findStartTag() below then rejects the longer name.
    if (text.substr(start, kTallyElement.size() + 1) != std::string("<") + std::string(kTallyElement)) {
        return std::nullopt;
    }
    const auto tag = findStartTag(text, kTallyElement);
    if (tag.empty()) return std::nullopt;
    TallyState tally;
    // Only the exact text "true" switches a flag on; "1", "TRUE" or a missing attribute leaves it
    // off.
    tally.on_program = attributeValue(tag, "on_program").value_or("false") == "true";
    tally.on_preview = attributeValue(tag, "on_preview").value_or("false") == "true";
    return tally;
}

Capabilities parseCapabilities(std::string_view connection_metadata) {
    Capabilities capabilities;
    // Unlike a tally, this element may stand anywhere in the metadata. Without it the sender
    // counts as having no camera control and no web control address.
    const auto tag = findStartTag(connection_metadata, "rvx_capabilities");
    if (tag.empty()) return capabilities;
    capabilities.ptz = attributeValue(tag, "krv_ptz").value_or("") == "true";
    capabilities.web_control = attributeValue(tag, "web_control").value_or("");
    return capabilities;
}

std::string ptzZoom(float zoom) { return element("rvx_ptz_zoom", {{"zoom", number(zoom)}}); }
std::string ptzZoomSpeed(float speed) { return element("rvx_ptz_zoom_speed", {{"zoom_speed", number(speed)}}); }
std::string ptzPanTilt(float pan, float tilt) {
    return element("rvx_ptz_pan_tilt", {{"pan", number(pan)}, {"tilt", number(tilt)}});
}
std::string ptzPanTiltSpeed(float pan_speed, float tilt_speed) {
    return element("rvx_ptz_pan_tilt_speed", {{"pan_speed", number(pan_speed)}, {"tilt_speed", number(tilt_speed)}});
}
std::string ptzStorePreset(int index) { return element("rvx_ptz_store_preset", {{"index", std::to_string(index)}}); }
std::string ptzRecallPreset(int index, float speed) {
    return element("rvx_ptz_recall_preset", {{"index", std::to_string(index)}, {"speed", number(speed)}});
}
// Automatic and manual focus share one element name, and the mode attribute tells them apart;
// white balance and exposure work the same way.
std::string ptzAutoFocus() { return element("rvx_ptz_focus", {{"mode", "auto"}}); }
std::string ptzFocus(float distance) {
    return element("rvx_ptz_focus", {{"mode", "manual"}, {"distance", number(distance)}});
}
std::string ptzFocusSpeed(float speed) { return element("rvx_ptz_focus_speed", {{"speed", number(speed)}}); }
std::string ptzWhiteBalanceAuto() { return element("rvx_ptz_white_balance", {{"mode", "auto"}}); }
std::string ptzWhiteBalanceManual(float red, float blue) {
    return element("rvx_ptz_white_balance", {{"mode", "manual"}, {"red", number(red)}, {"blue", number(blue)}});
}
std::string ptzExposureAuto() { return element("rvx_ptz_exposure", {{"mode", "auto"}}); }
std::string ptzExposureManual(float level) {
    return element("rvx_ptz_exposure", {{"mode", "manual"}, {"value", number(level)}});
}
// Uses the same element and mode as ptzExposureManual(), but carries iris, gain and shutter_speed
// in place of the single value, so a reader must tell the two forms apart by their attributes.
std::string ptzExposureManualV2(float iris, float gain, float shutter_speed) {
    return element("rvx_ptz_exposure",
                   {{"mode", "manual"}, {"iris", number(iris)}, {"gain", number(gain)}, {"shutter_speed", number(shutter_speed)}});
}

}  // namespace rvx
