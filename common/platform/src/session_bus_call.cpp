/*
 * Sends a D-Bus call without blocking and prints any error to stderr under the caller's label.
 * Reply values are discarded, and the outcome is only noticed while an event loop runs.
 */
#include "platform/session_bus_call.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QString>

#include <cstdio>

namespace platform {

void callOnSessionBus(const QDBusMessage& call, const char* what) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "%s: no session bus (%s)\n", what,
                     qPrintable(bus.lastError().message()));
        return;
    }
    // The watcher has no parent; the handler below frees it after success and error alike.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // Copied because the reply arrives after this function has returned, when `what` may be gone.
    const QString label = QString::fromUtf8(what);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [label](QDBusPendingCallWatcher* finished) {
                         if (finished->isError()) {
                             std::fprintf(stderr, "%s: %s\n", qPrintable(label),
                                          qPrintable(finished->error().message()));
                         }
                         finished->deleteLater();
                     });
}

}  // namespace platform
