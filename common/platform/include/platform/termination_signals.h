// Ending a program's application loop cleanly on SIGINT and SIGTERM (Ctrl+C in a terminal, a
// logout, a service manager's stop), so that it shuts down as its Quit command does.
#pragma once

#include <functional>

class QObject;

namespace platform {

// Call once, after the application object exists. The handler only writes a byte to a socket
// pair; `quit` runs on the main thread when the application loop reads it (by default it quits
// the loop). Later signals find the watch spent: one signal starts the shutdown, more do not
// repeat it. false, with a line naming `program` on standard error, when the signals cannot be
// watched (the program then ends on them as any program does). The sockets are close-on-exec, so
// programs started from this one inherit nothing.
bool quitOnTerminationSignals(QObject* parent, const char* program, std::function<void()> quit = {});

}  // namespace platform
