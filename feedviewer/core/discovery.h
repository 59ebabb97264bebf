// The discovery thread: keeps the source list current and asks for a menu rebuild when it changes.
#pragma once

#include <string>

class MonitorEvents;

// Starts the thread once; it runs for the life of the program. `extra_addresses` is the comma
// list of hosts for the finder (the "theRVXAccessList" setting).
void startDiscoveryThread(MonitorEvents& events, const std::string& extra_addresses);

// The window is going away: the thread posts no more rebuilds.
void detachDiscoveryEvents();
