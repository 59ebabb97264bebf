// Posts notifications through the desktop's notification service (org.freedesktop.Notifications).
#pragma once

#include "common/version_check.h"

#include <QString>

namespace platform {

class DesktopNotifier final : public common::UpdateNotifier {
public:
    explicit DesktopNotifier(QString application_name);

    // Shown even while the program is in front. Does not wait for the service; where there is no
    // session bus or no service, one line on standard error and nothing else.
    void postNotification(const std::string& title, const std::string& text) override;

private:
    QString application_name_;
};

}  // namespace platform
