// Ending the application loop cleanly on SIGINT and SIGTERM (Ctrl+C in a terminal, a service
// manager's stop), so that the sender is taken down as when the window closes.
#pragma once

namespace patternfeed {

// Call once, after the application object exists.
void quitOnTerminationSignals();

}  // namespace patternfeed
