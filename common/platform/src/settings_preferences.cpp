/*
 * Keeps integer and text preferences in QSettings. A read goes through lookUp(), which tries the
 * current store, then the former organization's store if there is one, then the registered
 * defaults; the typed getters convert what it finds. Writes go to the current store alone, so a
 * value set once hides the former one from then on.
 */
#include "platform/settings_preferences.h"

namespace platform {

SettingsPreferences::SettingsPreferences(const QString& organization, const QString& application)
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            organization, application)) {}

SettingsPreferences::SettingsPreferences(const QString& organization, const QString& application,
                                         const QString& former_organization)
    : SettingsPreferences(organization, application) {
    // The delegated constructor has already opened the current store. This second one is only
    // read.
    former_settings_ = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                   former_organization, application);
}

SettingsPreferences::SettingsPreferences(const QString& file_path)
    : settings_(std::make_unique<QSettings>(file_path, QSettings::IniFormat)) {}

void SettingsPreferences::registerDefaults(
    const std::map<std::string, common::PreferenceValue>& defaults) {
    // Merges key by key: a later registration replaces an earlier default. Defaults stay in memory
    // and are not written to the store.
    for (const auto& [key, value] : defaults) defaults_[key] = value;
}

namespace {

std::optional<common::PreferenceValue> storedValue(const QSettings& settings, const QString& key) {
    if (!settings.contains(key)) return std::nullopt;
    const QVariant stored = settings.value(key);
    // An INI-style file holds plain text, so a number read back from it may arrive as a string,
    // while one set in this process is still an integer. Both getters therefore accept either
    // form.
    if (stored.typeId() == QMetaType::Int || stored.typeId() == QMetaType::LongLong) {
        return common::PreferenceValue(stored.toInt());
    }
    return common::PreferenceValue(stored.toString().toStdString());
}

}  // namespace

std::optional<common::PreferenceValue> SettingsPreferences::lookUp(const std::string& key) const {
    const QString qkey = QString::fromStdString(key);
    // A key that is present but empty counts as found and stops the search.
    if (auto value = storedValue(*settings_, qkey)) return value;
    if (former_settings_) {
        if (auto value = storedValue(*former_settings_, qkey)) return value;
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
    // Text has to be a whole decimal number: " 42 " gives 42, "42px" gives nothing. Unusable
    // stored text does not fall back to the default, because lookUp() has already settled on it.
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
    // Writes pending changes and also picks up those made by other processes.
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

QString SettingsPreferences::fileName() const { return settings_->fileName(); }

}  // namespace platform
