/*
 * Builds the members of a JSON object as text, in the order of the calls. Each adder first has the
 * name and any comma written, then appends its value and returns the object so that calls can be
 * chained. Names are not checked for duplicates.
 */
#include "json_line.h"

#include <cmath>
#include <cstdio>

namespace rvxprobe {

std::string jsonQuote(const std::string& value) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not negative and taken for
    // control characters; they pass through unchanged.
    for (unsigned char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

void JsonLine::key(const std::string& name) {
    if (!body_.empty()) body_ += ", ";
    body_ += jsonQuote(name) + ": ";
}

JsonLine& JsonLine::text(const std::string& name, const std::optional<std::string>& value) {
    key(name);
    body_ += value ? jsonQuote(*value) : "null";
    return *this;
}

JsonLine& JsonLine::number(const std::string& name, double value) {
    key(name);
    // JSON has no notation for infinity or NaN, so these become null.
    if (!std::isfinite(value)) {
        body_ += "null";
        return *this;
    }
    char text[64];
    // Keeps six significant digits: 59.94006 is written as 59.9401. Counts that need every digit
    // go through integer().
    std::snprintf(text, sizeof text, "%.6g", value);
    body_ += text;
    return *this;
}

JsonLine& JsonLine::integer(const std::string& name, std::int64_t value) {
    key(name);
    body_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::boolean(const std::string& name, bool value) {
    key(name);
    body_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::texts(const std::string& name, const std::vector<std::string>& values) {
    key(name);
    body_ += "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) body_ += ", ";
        body_ += jsonQuote(values[i]);
    }
    body_ += "]";
    return *this;
}

}  // namespace rvxprobe
