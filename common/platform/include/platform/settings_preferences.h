// The preferences store over QSettings (the desktop's per-user configuration files).
#pragma once

#include "common/preferences.h"

#include <QSettings>
#include <QString>

#include <memory>

namespace platform {

class SettingsPreferences final : public common::Preferences {
public:
    // The user's store of the program: ~/.config/<organization>/<application>.conf.
    SettingsPreferences(const QString& organization, const QString& application);
    // The same, and for keys it does not hold, what the program stored under an organization name
    // it used before. That old store is only read: values set go to the current one.
    SettingsPreferences(const QString& organization, const QString& application,
                        const QString& former_organization);
    // A store in the given file (tests, portable set-ups).
    explicit SettingsPreferences(const QString& file_path);

    void registerDefaults(const std::map<std::string, common::PreferenceValue>& defaults) override;
    std::optional<int> intValue(const std::string& key) const override;
    std::optional<std::string> textValue(const std::string& key) const override;
    void setInt(const std::string& key, int value) override;
    void setText(const std::string& key, const std::string& value) override;
    bool synchronize() override;

    // The file of the current store, for messages and help texts.
    QString fileName() const;

private:
    std::optional<common::PreferenceValue> lookUp(const std::string& key) const;

    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<QSettings> former_settings_;  // null without a former organization
    std::map<std::string, common::PreferenceValue> defaults_;
};

}  // namespace platform
