// Fire-and-forget method calls on the session bus, for the desktop services the programs use.
#pragma once

#include <QDBusMessage>

namespace platform {

// Sends the call without waiting. When there is no session bus, or the call comes back with an
// error, prints one line "<what>: <reason>" on standard error; the program goes on either way.
void callOnSessionBus(const QDBusMessage& call, const char* what);

}  // namespace platform
