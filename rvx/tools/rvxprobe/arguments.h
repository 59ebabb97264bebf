// Command-line parsing for rvxprobe: options of each command, their values and checks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rvxprobe {

struct OptionSpec {
    std::string name;  // with the leading "--"
    bool takes_value = false;
};

class Arguments {
public:
    // Parses argv[first..] against the options; `positional` values are required before or
    // between the options. False with a one-line reason on any mistake.
    bool parse(int argc, char** argv, int first, const std::vector<OptionSpec>& options, std::size_t positional,
               std::string& error);

    bool has(const std::string& name) const { return values_.count(name) > 0; }
    std::string value(const std::string& name, const std::string& fallback) const;
    std::vector<std::string> values(const std::string& name) const;
    const std::string& positional(std::size_t i) const { return positional_[i]; }

private:
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> positional_;
};

// Value parsers: nothing on a malformed value.
std::optional<double> parseNumber(const std::string& text);
std::optional<std::pair<int, int>> parseSize(const std::string& text);  // "WxH"
std::optional<std::pair<int, int>> parseRate(const std::string& text);  // "N/D" or "N"
std::optional<std::uint32_t> parseFourcc(const std::string& text);      // UYVY, BGRA, P216

}  // namespace rvxprobe
