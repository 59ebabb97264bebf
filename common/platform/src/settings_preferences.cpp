#include "platform/settings_preferences.h"

namespace platform {

SettingsPreferences::SettingsPreferences(const QString& organization, const QString& application)
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            organization, application)) {}

SettingsPreferences::SettingsPreferences(const QString& file_path)
    : settings_(std::make_unique<QSettings>(file_path, QSettings::IniFormat)) {}

void SettingsPreferences::registerDefaults(
    const std::map<std::string, common::PreferenceValue>& defaults) {
    for (const auto& [key, value] : defaults) defaults_[key] = value;
}

std::optional<common::PreferenceValue> SettingsPreferences::lookUp(const std::string& key) const {
    const QString qkey = QString::fromStdString(key);
    if (settings_->contains(qkey)) {
        const QVariant stored = settings_->value(qkey);
        if (stored.typeId() == QMetaType::Int || stored.typeId() == QMetaType::LongLong) {
            return common::PreferenceValue(stored.toInt());
        }
        return common::PreferenceValue(stored.toString().toStdString());
    }
    const auto found = defaults_.find(key);
    if (found == defaults_.end()) return std::nullopt;
    return found->second;
}

std::optional<int> SettingsPreferences::intValue(const std::string& key) const {
    const auto value = lookUp(key);
    if (!value) return std::nullopt;
    if (const int* number = std::get_if<int>(&*value)) return *number;
    bool ok = false;
    const int number = QString::fromStdString(std::get<std::string>(*value)).trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return number;
}

std::optional<std::string> SettingsPreferences::textValue(const std::string& key) const {
    const auto value = lookUp(key);
    if (!value) return std::nullopt;
    if (const int* number = std::get_if<int>(&*value)) return std::to_string(*number);
    return std::get<std::string>(*value);
}

void SettingsPreferences::setInt(const std::string& key, int value) {
    settings_->setValue(QString::fromStdString(key), value);
}

void SettingsPreferences::setText(const std::string& key, const std::string& value) {
    settings_->setValue(QString::fromStdString(key), QString::fromStdString(value));
}

bool SettingsPreferences::synchronize() {
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

}  // namespace platform
