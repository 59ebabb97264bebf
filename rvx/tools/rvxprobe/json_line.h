// Builds one JSON object on one line, fields in the order they are added.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rvxprobe {

class JsonLine {
public:
    JsonLine& text(const std::string& key, const std::optional<std::string>& value);
    JsonLine& number(const std::string& key, double value);
    JsonLine& integer(const std::string& key, std::int64_t value);
    JsonLine& boolean(const std::string& key, bool value);
    JsonLine& texts(const std::string& key, const std::vector<std::string>& values);
    std::string str() const { return "{" + body_ + "}"; }

private:
    void key(const std::string& name);
    std::string body_;
};

std::string jsonQuote(const std::string& value);

}  // namespace rvxprobe
