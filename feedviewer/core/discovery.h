// The discovery thread: keeps the source list current and asks for a menu rebuild when it changes.
#pragma once

#include <string>

namespace feedviewer {

class MonitorEvents;

// Starts the thread (once, or again after a stop); it runs until the program ends.
// `extra_addresses` is the comma list of hosts for the finder (the "theRVXAccessList" setting).
void startDiscoveryThread(MonitorEvents& events, const std::string& extra_addresses);

// The window is going away: the thread posts no more rebuilds.
void detachDiscoveryEvents();

// The program is ending: the thread posts nothing more, closes its finder and ends, before the
// state it uses goes away. Waits up to `timeout_ms`; false if it is still running.
bool stopDiscoveryThread(int timeout_ms);

}  // namespace feedviewer
