/*
 * Splits a command line into options and positional values, and turns option text into numbers,
 * pairs and pixel formats. Arguments::parse fills the containers that the lookups read, so it runs
 * first; when it fails, whatever preceded the mistake stays stored. The free parsers do not depend
 * on the class: they take the text a lookup returned and give an empty optional for malformed
 * text, leaving the message to the caller.
 */
#include "arguments.h"

#include "RVXlib.h"

#include <cmath>
#include <cstdlib>

namespace rvxprobe {

bool Arguments::parse(int argc, char** argv, int first, const std::vector<OptionSpec>& options,
                      std::size_t positional, std::string& error) {
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            positional_.push_back(arg);
            continue;
        }
        const OptionSpec* option = nullptr;
        for (const auto& candidate : options) {
            if (candidate.name == arg) option = &candidate;
        }
        if (!option) {
            error = "unknown option " + arg;
            return false;
        }
        if (!option->takes_value) {
            // The empty entry records that the flag was present and keeps the list non-empty,
            // which value() relies on.
            values_[arg].push_back("");
            continue;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        // The next argument is taken whatever it looks like, even with leading dashes. Repeated
        // options append.
        values_[arg].push_back(argv[++i]);
    }
    if (positional_.size() != positional) {
        // When none are expected, a mismatch means at least one was given, so front() is valid.
        error = positional == 0 ? "unexpected argument " + positional_.front()
                                : "expected " + std::to_string(positional) + " argument(s) before the options";
        return false;
    }
    return true;
}

std::string Arguments::value(const std::string& name, const std::string& fallback) const {
    const auto it = values_.find(name);
    // The last occurrence of a repeated option wins.
    return it == values_.end() ? fallback : it->second.back();
}

std::vector<std::string> Arguments::values(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod accepts "inf" and "nan" and turns "1e999" into infinity, hence the finite check; *end
    // rejects trailing text such as "5s".
    if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

namespace {

std::optional<int> parsePositiveInt(const std::string& text) {
    const auto value = parseNumber(text);
    // The range is checked before the cast, so the value fits an int. "1e3" passes as 1000, "2.5"
    // does not.
    if (!value || *value < 1 || *value > 1e7 || *value != std::floor(*value)) return std::nullopt;
    return static_cast<int>(*value);
}

// Splits at the first separator: "1920x1080" gives {1920, 1080}. With second_optional, "60" gives
// {60, 1}. In "1x2x3" the second part is "2x3", which fails as a number.
std::optional<std::pair<int, int>> parsePair(const std::string& text, char separator, bool second_optional) {
    const auto at = text.find(separator);
    if (at == std::string::npos) {
        if (!second_optional) return std::nullopt;
        const auto first = parsePositiveInt(text);
        if (!first) return std::nullopt;
        return std::pair{*first, 1};
    }
    const auto a = parsePositiveInt(text.substr(0, at));
    const auto b = parsePositiveInt(text.substr(at + 1));
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
}

}  // namespace

std::optional<std::pair<int, int>> parseSize(const std::string& text) { return parsePair(text, 'x', false); }

std::optional<std::pair<int, int>> parseRate(const std::string& text) { return parsePair(text, '/', true); }

std::optional<std::uint32_t> parseFourcc(const std::string& text) {
    if (text == "UYVY" || text == "uyvy") return RVXlib_FourCC_type_UYVY;
    if (text == "BGRA" || text == "bgra") return RVXlib_FourCC_type_BGRA;
    if (text == "P216" || text == "p216") return RVXlib_FourCC_type_P216;
    return std::nullopt;
}

}  // namespace rvxprobe
