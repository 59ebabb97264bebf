#include "settings_api.h"

#include "settings_file.h"

#include <common/xml_doc.h>

#include "log/limited_line.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace {

// Field texts come from posts and from the settings file: escaped, none of them becomes markup.
void appendEscaped(std::string& xml, const char* value) {
    for (const char* c = value; *c; ++c) {
        switch (*c) {
        case '&': xml += "&amp;"; break;
        case '<': xml += "&lt;"; break;
        case '>': xml += "&gt;"; break;
        case '"': xml += "&quot;"; break;
        case '\'': xml += "&apos;"; break;
        default: xml += *c;
        }
    }
}

void appendLine(std::string& xml, const char* name, const char* value) {
    xml += "\t<";
    xml += name;
    xml += '>';
    appendEscaped(xml, value);
    xml += "</";
    xml += name;
    xml += ">\n";
}

void appendLine(std::string& xml, const char* name, int value) {
    appendLine(xml, name, std::to_string(value).c_str());
}

enum class Route { None, Ping, Command, GetSettings, SetSettings };

Route routeOf(const std::string& path) {
    static constexpr std::pair<std::string_view, Route> kRoutes[] = {
        {"/ping.xml", Route::Ping},
        {"/command.xml", Route::Command},
        {"/getsettings.xml", Route::GetSettings},
        {"/setsettings.xml", Route::SetSettings},
    };
    for (const auto& [name, route] : kRoutes)
        if (path == name) return route;
    return Route::None;
}

// The text elements of a post: the capacity each is read with and the field it replaces.
struct PostedText {
    const char* element;
    std::size_t capacity;
    void (*store)(AccessSettings& settings, std::string_view value);
};
constexpr PostedText kPostedTexts[] = {
    {"IPS", 2048, [](AccessSettings& s, std::string_view v) { copyToField(s.ips, v); }},
    {"DISCOVERY", 256, [](AccessSettings& s, std::string_view v) { copyToField(s.discovery, v); }},
    {"SENDGROUPS", 256, [](AccessSettings& s, std::string_view v) { copyToField(s.sendGroups, v); }},
    {"RECVGROUPS", 256, [](AccessSettings& s, std::string_view v) { copyToField(s.recvGroups, v); }},
    {"MACHINENAME", 256, [](AccessSettings& s, std::string_view v) { copyToField(s.machineName, v); }},
    {"CODECMODE", 256, [](AccessSettings& s, std::string_view v) { copyToField(s.codecMode, v); }},
    {"MCASTPREFIX", 256, [](AccessSettings& s, std::string_view v) { copyToField(s.mcastPrefix, v); }},
    {"MCASTMASK", 256, [](AccessSettings& s, std::string_view v) { copyToField(s.mcastMask, v); }},
    {"MCASTRECVSUBNETS", 256, [](AccessSettings& s, std::string_view v) { copyToField(s.mcastRecvSubnets, v); }},
    {"ALLOWEDNICS", 512, [](AccessSettings& s, std::string_view v) { copyToField(s.allowedNics, v); }},
};

// The element's text as the post gives it, or none when the element is missing.
std::optional<std::string> postedText(const common::XmlDoc* doc, const PostedText& text) {
    std::vector<char> buffer(text.capacity, '\0');
    if (common::xmlDocChildText(doc, text.element, buffer.data(), text.capacity) != 0) return std::nullopt;
    return std::string(buffer.data());
}

// A value holding markup (an element inside an element, or a stray < or >) is refused whole, as
// the pages refuse it: what is stored must never become markup in a document.
bool holdsMarkup(const common::XmlDoc* doc) {
    for (const PostedText& text : kPostedTexts)
        if (const auto value = postedText(doc, text); value && value->find_first_of("<>") != std::string::npos)
            return true;
    return false;
}

// Missing elements count: a post is the whole form, so absent switches become -1 (true); a missing
// text leaves its field as it was.
void applyPostedSettings(AccessSettings& s, const common::XmlDoc* doc) {
    for (const PostedText& text : kPostedTexts)
        if (const auto value = postedText(doc, text))
            text.store(s, *value);
    const int quality = common::xmlDocChildInt(doc, "CODECQUALITY");
    s.codecQuality = quality < 0 ? 100 : quality;
    s.mcastSendEnable = common::xmlDocChildInt(doc, "MCASTSENDENABLE");
    s.mcastTtl = common::xmlDocChildInt(doc, "MCASTTTL");
    s.mcastRecvEnable = common::xmlDocChildInt(doc, "MCASTRECVENABLE");
    s.unicastSendEnable = common::xmlDocChildInt(doc, "UNICASTSENDENABLE");
    s.unicastRecvEnable = common::xmlDocChildInt(doc, "UNICASTRECVENABLE");
    s.tcpSendEnable = common::xmlDocChildInt(doc, "TCPSENDENABLE");
    s.tcpRecvEnable = common::xmlDocChildInt(doc, "TCPRECVENABLE");
    s.rudpSendEnable = common::xmlDocChildInt(doc, "RUDPSENDENABLE");
    s.rudpRecvEnable = common::xmlDocChildInt(doc, "RUDPRECVENABLE");
}

HttpReply setSettings(AccessSettingsStore& store, const HttpRequest& request) {
    if (!request.body) return {.xml = true};
    const common::XmlDocPtr doc = common::xmlDocParseOwned(request.body->c_str(), common::XmlBuild::AccessTool);
    if (!doc) return {.xml = true};
    if (holdsMarkup(doc.get())) {
        rvx::log::limitedLine("linkconfig markup", "refused setsettings.xml: a value holds < or >");
        return {.status = 400};
    }
    std::lock_guard guard(store.lock);
    applyPostedSettings(store.settings, doc.get());
    saveAccessSettings(store);
    return {.xml = true};
}

}  // namespace

std::string buildSettingsXml(const AccessSettings& s) {
    std::string xml = "<RVX_ACCESS>\n";
    appendLine(xml, "IPS", s.ips);
    appendLine(xml, "DISCOVERY", s.discovery);
    appendLine(xml, "MACHINENAME", s.machineName);
    appendLine(xml, "SENDGROUPS", s.sendGroups);
    appendLine(xml, "RECVGROUPS", s.recvGroups);
    appendLine(xml, "MCASTSENDENABLE", s.mcastSendEnable);
    appendLine(xml, "MCASTPREFIX", s.mcastPrefix);
    appendLine(xml, "MCASTMASK", s.mcastMask);
    appendLine(xml, "MCASTTTL", s.mcastTtl);
    appendLine(xml, "MCASTRECVENABLE", s.mcastRecvEnable);
    appendLine(xml, "MCASTRECVSUBNETS", s.mcastRecvSubnets);
    appendLine(xml, "UNICASTSENDENABLE", s.unicastSendEnable);
    appendLine(xml, "UNICASTRECVENABLE", s.unicastRecvEnable);
    appendLine(xml, "TCPSENDENABLE", s.tcpSendEnable);
    appendLine(xml, "TCPRECVENABLE", s.tcpRecvEnable);
    appendLine(xml, "RUDPSENDENABLE", s.rudpSendEnable);
    appendLine(xml, "RUDPRECVENABLE", s.rudpRecvEnable);
    appendLine(xml, "ALLOWEDNICS", s.allowedNics);
    appendLine(xml, "CODECMODE", s.codecMode);
    appendLine(xml, "CODECQUALITY", s.codecQuality);
    xml += "</RVX_ACCESS>\n";
    return xml;
}

HttpReply settingsRequestHandler(AccessSettingsStore& store, const HttpRequest& request) {
    const Route route = routeOf(request.path);
    if (route == Route::None) return {};
    if ((route == Route::SetSettings || route == Route::Command) && request.crossSite) {
        rvx::log::limitedLine("linkconfig cross-site", "refused " + request.path.substr(1) + " from another web site");
        return {.status = 403};
    }
    if (route == Route::GetSettings) {
        std::lock_guard guard(store.lock);
        return {.body = buildSettingsXml(store.settings), .xml = true};
    }
    if (route == Route::SetSettings) return setSettings(store, request);
    return {.xml = true};
}
