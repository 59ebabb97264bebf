/*
 * Asks the desktop's screen saver service over the session bus to keep the display awake. The call
 * does not wait, and the cookie in the reply is dropped, so nothing here can lift the inhibition.
 */
#include "platform/display_sleep.h"

#include "platform/session_bus_call.h"

#include <QDBusMessage>
#include <QString>

namespace platform {

void inhibitDisplaySleep(const char* application_name, const char* reason) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
    call << QString::fromUtf8(application_name) << QString::fromUtf8(reason);
    callOnSessionBus(call, "Cannot keep the display awake");
}

}  // namespace platform
