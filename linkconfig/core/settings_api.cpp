#include "settings_api.h"

#include "settings_file.h"

#include <common/xml_doc.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kPartWidth = 999;

void appendLine(std::string& xml, const char* name, const char* value) {
    xml += "\t<";
    xml += name;
    xml += '>';
    xml += value;
    xml += "</";
    xml += name;
    xml += ">\n";
}

void appendLine(std::string& xml, const char* name, int value) {
    appendLine(xml, name, std::to_string(value).c_str());
}

const char* routeOf(const std::string& name) {
    for (const char* route : {"ping.xml", "command.xml", "getsettings.xml", "setsettings.xml"})
        if (name.find(route) != std::string::npos) return route;
    return nullptr;
}

template <std::size_t N>
void takeText(const common::XmlDoc* doc, const char* element, char (&field)[N], std::size_t capacity = 256) {
    std::vector<char> text(capacity, '\0');
    if (common::xmlDocChildText(doc, element, text.data(), capacity) == 0) copyToField(field, text.data());
}

// Missing elements count: a post is the whole form, so absent switches become -1 (true).
void applyPostedSettings(AccessSettings& s, const common::XmlDoc* doc) {
    takeText(doc, "IPS", s.ips, 2048);
    takeText(doc, "DISCOVERY", s.discovery);
    takeText(doc, "SENDGROUPS", s.sendGroups);
    takeText(doc, "RECVGROUPS", s.recvGroups);
    takeText(doc, "MACHINENAME", s.machineName);
    takeText(doc, "CODECMODE", s.codecMode);
    const int quality = common::xmlDocChildInt(doc, "CODECQUALITY");
    s.codecQuality = quality < 0 ? 100 : quality;
    takeText(doc, "MCASTPREFIX", s.mcastPrefix);
    takeText(doc, "MCASTMASK", s.mcastMask);
    takeText(doc, "MCASTRECVSUBNETS", s.mcastRecvSubnets);
    s.mcastSendEnable = common::xmlDocChildInt(doc, "MCASTSENDENABLE");
    s.mcastTtl = common::xmlDocChildInt(doc, "MCASTTTL");
    s.mcastRecvEnable = common::xmlDocChildInt(doc, "MCASTRECVENABLE");
    s.unicastSendEnable = common::xmlDocChildInt(doc, "UNICASTSENDENABLE");
    s.unicastRecvEnable = common::xmlDocChildInt(doc, "UNICASTRECVENABLE");
    s.tcpSendEnable = common::xmlDocChildInt(doc, "TCPSENDENABLE");
    s.tcpRecvEnable = common::xmlDocChildInt(doc, "TCPRECVENABLE");
    s.rudpSendEnable = common::xmlDocChildInt(doc, "RUDPSENDENABLE");
    s.rudpRecvEnable = common::xmlDocChildInt(doc, "RUDPRECVENABLE");
    takeText(doc, "ALLOWEDNICS", s.allowedNics, 512);
}

void setSettings(AccessSettingsStore& store, const HttpRequest& request) {
    if (!request.body) return;
    const common::XmlDocPtr doc = common::xmlDocParseOwned(request.body->c_str(), common::XmlBuild::AccessTool);
    if (!doc) return;
    std::lock_guard guard(store.lock);
    applyPostedSettings(store.settings, doc.get());
    saveAccessSettings(store);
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
    const std::string& path = request.fullPath;
    const std::size_t lastSlash = path.rfind('/');
    std::string name = path.substr(lastSlash == std::string::npos ? 0 : lastSlash + 1, kPartWidth);
    name = name.substr(0, name.find('?'));

    const char* route = routeOf(name);
    if (!route) return {};
    const bool changesSomething = std::strcmp(route, "setsettings.xml") == 0 || std::strcmp(route, "command.xml") == 0;
    if (changesSomething && request.foreignOrigin) {
        std::fprintf(stderr, "refused %s from another web site\n", route);
        return {.body = {}, .refused = true};
    }
    if (std::strcmp(route, "getsettings.xml") == 0) {
        std::lock_guard guard(store.lock);
        return {.body = buildSettingsXml(store.settings)};
    }
    if (std::strcmp(route, "setsettings.xml") == 0) setSettings(store, request);
    return {};
}
