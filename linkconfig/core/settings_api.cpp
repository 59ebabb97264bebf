#include "core/settings_api.h"

#include "common/xml_doc.h"
#include "core/settings_file.h"
#include "log/limited_line.h"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace linkconfig {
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

// The element's text as the post gives it (read with the field's width), or none when it is missing.
std::optional<std::string> postedText(const common::XmlDoc* doc, const rvx::SettingSchema& setting) {
    const std::string element(setting.element);
    std::vector<char> buffer(setting.width, '\0');
    if (common::xmlDocChildText(doc, element.c_str(), buffer.data(), buffer.size()) != 0) return std::nullopt;
    return std::string(buffer.data());
}

// The posted text of every textual setting, by its index in the schema; none for the others.
using PostedTexts = std::array<std::optional<std::string>, rvx::kSettingCount>;

PostedTexts postedTexts(const common::XmlDoc* doc) {
    PostedTexts texts;
    for (std::size_t i = 0; i < rvx::kSettingCount; ++i)
        if (rvx::isTextual(rvx::kSettingsSchema[i].type)) texts[i] = postedText(doc, rvx::kSettingsSchema[i]);
    return texts;
}

// A value holding markup (an element inside an element, or a stray < or >) is refused whole, as
// the pages refuse it: what is stored must never become markup in a document.
bool holdsMarkup(const PostedTexts& texts) {
    for (const auto& text : texts)
        if (text && text->find_first_of("<>") != std::string::npos) return true;
    return false;
}

// Missing elements count: a post is the whole form. A missing text leaves its field as it was; a
// missing number that is saved takes its default; the others (switches, which -1 makes true, and
// the TTL, which is only shown) take the reader's -1.
void applyPostedSettings(AccessSettings& settings, const common::XmlDoc* doc, const PostedTexts& texts) {
    for (std::size_t i = 0; i < rvx::kSettingCount; ++i) {
        const rvx::SettingSchema& setting = rvx::kSettingsSchema[i];
        if (rvx::isTextual(setting.type)) {
            if (texts[i]) setSettingText(settings, i, *texts[i]);
            continue;
        }
        const int value = common::xmlDocChildInt(doc, std::string(setting.element).c_str());
        const bool savedNumber = setting.type == rvx::SettingType::Number && setting.written;
        settings.numbers[i] = savedNumber && value < 0 ? setting.numberDefault : value;
    }
}

HttpReply setSettings(AccessSettingsStore& store, const HttpRequest& request) {
    if (!request.body) return {.xml = true};
    const common::XmlDocPtr doc = common::xmlDocParseOwned(request.body->c_str(), common::XmlBuild::AccessTool);
    if (!doc) return {.xml = true};
    const PostedTexts texts = postedTexts(doc.get());
    if (holdsMarkup(texts)) {
        rvx::log::limitedLine("linkconfig markup", "refused setsettings.xml: a value holds < or >");
        return {.status = 400};
    }
    std::lock_guard guard(store.lock);
    const AccessSettings before = store.settings;
    applyPostedSettings(store.settings, doc.get(), texts);
    if (const std::optional<std::string> failure = saveAccessSettings(store)) {
        // Nothing was saved, so nothing changed: the pages show the settings that are in effect.
        store.settings = before;
        rvx::log::limitedLine("linkconfig save", "settings not saved: " + *failure);
        return {.status = 500, .body = *failure};
    }
    return {.xml = true};
}

}  // namespace

std::string buildSettingsXml(const AccessSettings& settings) {
    std::string xml = "<RVX_ACCESS>\n";
    for (std::size_t i = 0; i < rvx::kSettingCount; ++i) {
        const std::string element(rvx::kSettingsSchema[i].element);
        if (rvx::isTextual(rvx::kSettingsSchema[i].type)) appendLine(xml, element.c_str(), settings.texts[i].c_str());
        else appendLine(xml, element.c_str(), settings.numbers[i]);
    }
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

}  // namespace linkconfig
