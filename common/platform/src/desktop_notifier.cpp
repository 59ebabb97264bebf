/*
 * Posts desktop notifications through the Notify method on the session bus. The call is sent
 * without waiting, and the id in the reply is dropped, so each post stands as a new notification.
 */
#include "platform/desktop_notifier.h"

#include "platform/session_bus_call.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace platform {

DesktopNotifier::DesktopNotifier(QString application_name)
    : application_name_(std::move(application_name)) {}

void DesktopNotifier::postNotification(const std::string& title, const std::string& text) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // The urgency hint has to travel as a D-Bus byte, hence uchar; 1 is normal urgency.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    // Order and types must match Notify's signature: 0u replaces no earlier notification, and -1
    // leaves the expiry to the server.
    call << application_name_ << 0u << QString() << QString::fromStdString(title)
         << QString::fromStdString(text) << QStringList() << hints << -1;
    callOnSessionBus(call, "Cannot post the notification");
}

}  // namespace platform
