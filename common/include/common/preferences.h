// The per-user key-value store that programs keep their settings in. The engines see only this
// interface; the programs pass the QSettings-backed store of the platform library.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace common {

using PreferenceValue = std::variant<int, std::string>;

class Preferences {
public:
    virtual ~Preferences() = default;

    // Values answered for keys that hold nothing stored; never written to the store themselves.
    virtual void registerDefaults(const std::map<std::string, PreferenceValue>& defaults) = 0;

    // The stored value, else the registered default, else nothing. A value of the other type is
    // converted where it reads as one (a numeric text as an integer, an integer as its text).
    virtual std::optional<int> intValue(const std::string& key) const = 0;
    virtual std::optional<std::string> textValue(const std::string& key) const = 0;

    virtual void setInt(const std::string& key, int value) = 0;
    virtual void setText(const std::string& key, const std::string& value) = 0;

    // Writes pending changes to storage; false when the store cannot be written.
    virtual bool synchronize() = 0;
};

}  // namespace common
