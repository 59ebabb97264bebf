/*
 * Reads a joystick profile from XML into a fixed table of entries. loadJoystickProfile passes the
 * file's text to parseJoystickProfile, which parses the content of each function element as a
 * small document of its own and looks up its keyword through joystickFunctionNamed. Failures raise
 * no error: an unreadable file or text gives the default profile, and an unusable function element
 * is skipped.
 */
#include "core/joystick_profile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>
#include <vector>

#include "common/small_file.h"
#include "common/xml_doc.h"

namespace feedviewer {
namespace {

constexpr std::size_t kMaxProfileBytes = 1 << 20;

// takesNumber marks a prefix that a preset number follows; the other keywords must match as a
// whole.
struct Keyword {
    const char* text;
    JoystickFunction function;
    bool takesNumber;
};

constexpr Keyword kKeywords[] = {
    {"PANSPEED", JoystickFunction::panSpeed, false},
    {"TILTSPEED", JoystickFunction::tiltSpeed, false},
    {"ZOOMSPEED", JoystickFunction::zoomSpeed, false},
    {"FOCUSSPEED", JoystickFunction::focusSpeed, false},
    {"ZOOMINSPEED", JoystickFunction::zoomInSpeed, false},
    {"ZOOMOUTSPEED", JoystickFunction::zoomOutSpeed, false},
    {"FOCUSINSPEED", JoystickFunction::focusInSpeed, false},
    {"FOCUSOUTSPEED", JoystickFunction::focusOutSpeed, false},
    {"AUTOFOCUS", JoystickFunction::autoFocus, false},
    {"RECALLPRESET_", JoystickFunction::recallPreset, true},
    {"STOREPRESET_", JoystickFunction::storePreset, true},
};

// The decimal number after a preset keyword; 0 (no preset) when it does not fit an int.
int presetNumberOf(const char* digits) {
    // strtol sets errno on overflow but never clears it, so a stale ERANGE would turn a good
    // number into 0. The int limits matter where long is wider: 3000000000 fits a 64-bit long and
    // still gives 0.
    errno = 0;
    const long value = std::strtol(digits, nullptr, 10);
    return errno == ERANGE || value < INT_MIN || value > INT_MAX ? 0 : static_cast<int>(value);
}

std::string childText(const common::XmlDoc* doc, const char* name, std::size_t capacity) {
    std::vector<char> text(capacity, '\0');
    if (common::xmlDocChildText(doc, name, text.data(), text.size()) != 0) return {};
    return text.data();
}

}  // namespace

JoystickFunction joystickFunctionNamed(const std::string& keyword, int& presetNumber) {
    presetNumber = 0;
    for (const Keyword& known : kKeywords) {
        const std::size_t length = std::char_traits<char>::length(known.text);
        if (known.takesNumber) {
            // Something must follow the prefix: recallpreset_12 gives preset 12, while a bare
            // RECALLPRESET_ matches nothing. Text that does not start with a number gives preset
            // 0, which makes no request when the button is pressed.
            if (keyword.size() > length && strncasecmp(keyword.c_str(), known.text, length) == 0) {
                presetNumber = presetNumberOf(keyword.c_str() + length);
                return known.function;
            }
        } else if (strcasecmp(keyword.c_str(), known.text) == 0) {
            return known.function;
        }
    }
    return JoystickFunction::none;
}

JoystickProfile parseJoystickProfile(const char* text) {
    JoystickProfile profile;
    const common::XmlDocPtr doc = common::xmlDocParseOwned(text);
    if (!doc) return profile;
    profile.deviceName = childText(doc.get(), "deviceName", kJoystickDeviceNameSize);
    profile.vendorMatch = common::xmlDocChildInt(doc.get(), "vendorIDMatch");
    profile.productMatch = common::xmlDocChildInt(doc.get(), "productIDMatch");
    const int functions = common::xmlDocCount(doc.get(), "function");
    std::vector<char> content(kJoystickFunctionTextSize + 1, '\0');
    // The bound keeps functionCount within the entries array, which applyJoystickReport relies on
    // when it indexes by that count.
    for (int n = 0; n < functions && static_cast<std::size_t>(profile.functionCount) < kJoystickMaxFunctions; ++n) {
        const int index = common::xmlDocFind(doc.get(), "function", n);
        if (common::xmlDocCopyText(doc.get(), index, content.data(), content.size()) != 0) continue;
        const common::XmlDocPtr function = common::xmlDocParseOwned(content.data());
        if (!function || common::xmlDocCount(function.get(), "type") == 0) continue;
        // Takes the next free slot, which counts only once functionCount goes up at the end, so
        // the elements skipped above use none. An unknown type or keyword still takes a slot, with
        // its type left unknown or its function none.
        JoystickProfileEntry& entry = profile.entries[static_cast<std::size_t>(profile.functionCount)];
        const std::string type = childText(function.get(), "type", 64);
        if (strcasecmp(type.c_str(), "ANALOGAXIS") == 0)
            entry.type = JoystickControlType::analogAxis;
        else if (strcasecmp(type.c_str(), "PUSHBUTTON") == 0)
            entry.type = JoystickControlType::pushButton;
        entry.function = joystickFunctionNamed(childText(function.get(), "PTZFunction", 256), entry.presetNumber);
        entry.reportIndex = common::xmlDocChildInt(function.get(), "HIDReportIndex");
        entry.min = common::xmlDocChildInt(function.get(), "min");
        entry.max = common::xmlDocChildInt(function.get(), "max");
        ++profile.functionCount;
    }
    return profile;
}

JoystickProfile loadJoystickProfile(const std::string& path) {
    const common::SmallFile file = common::readSmallFile(path, kMaxProfileBytes);
    if (!file.read()) return {};
    return parseJoystickProfile(file.text.c_str());
}

}  // namespace feedviewer
