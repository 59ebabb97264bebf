#include "config/settings_document.h"

#include <algorithm>
#include <string>
#include <vector>

namespace rvx {
namespace {

using nlohmann::json;

// Texts are prepared for the file in a buffer of this many characters, terminator included.
constexpr std::size_t kPreparedTextWidth = 2048;
constexpr std::size_t kAdaptorNameWidth = 255;

std::string plainText(std::string_view text) {
    std::string kept;
    for (char c : text)
        if (std::string_view(" \"'+\\").find(c) == std::string_view::npos) kept += c;
    if (kept.size() > kPreparedTextWidth - 1) kept.resize(kPreparedTextWidth - 1);
    return kept;
}

// a,b is stored as the text "a","b", which the SDK and older readers split into groups.
std::string quotedList(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) quoted += (c == ',') ? std::string("\",\"") : std::string(1, c);
    return quoted + "\"";
}

// One item per comma and one more (none for an empty text): the non-empty names first, then empty
// items for the rest.
json adaptorArray(std::string_view field) {
    const std::string text = plainText(field);
    json items = json::array();
    if (text.empty()) return items;
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) names.push_back(text.substr(start, std::min(comma - start, kAdaptorNameWidth)));
        start = comma + 1;
    }
    const std::size_t itemCount = static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1;
    for (std::size_t i = 0; i < itemCount; ++i) items.push_back(i < names.size() ? names[i] : std::string());
    return items;
}

// The member names of a JSON pointer without escapes, as the schema's paths are.
std::vector<std::string> pathSteps(std::string_view path) {
    std::vector<std::string> steps;
    while (!path.empty()) {
        path.remove_prefix(1);
        const std::size_t slash = std::min(path.find('/'), path.size());
        steps.emplace_back(path.substr(0, slash));
        path.remove_prefix(slash);
    }
    return steps;
}

}  // namespace

json storedValue(const SettingSchema& setting, std::string_view text, int number) {
    switch (setting.type) {
    case SettingType::Text:
    case SettingType::List: return plainText(text);
    case SettingType::QuotedList: return quotedList(text);
    case SettingType::AdaptorList: return adaptorArray(text);
    case SettingType::Switch: return number != 0;
    case SettingType::Number: return number;
    }
    return nullptr;
}

void setValueAt(json& document, std::string_view path, json value) {
    json* node = &document;
    for (const std::string& step : pathSteps(path)) {
        if (!node->is_object()) *node = json::object();
        node = &(*node)[step];
    }
    *node = std::move(value);
}

const json* valueAt(const json& document, std::string_view path) {
    const json* node = &document;
    for (const std::string& step : pathSteps(path)) {
        if (!node->is_object()) return nullptr;
        const auto member = node->find(step);
        if (member == node->end()) return nullptr;
        node = &*member;
    }
    return node;
}

json defaultSettingsDocument() {
    json document = json::object();
    for (const SettingSchema& setting : kSettingsSchema)
        setValueAt(document, setting.path, storedValue(setting, setting.textDefault, setting.numberDefault));
    return document;
}

}  // namespace rvx
