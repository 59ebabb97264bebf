// SIGTERM and SIGINT (logout, Ctrl+C in a terminal) end the program as its Quit command does, so
// that the settings are saved and the session closed.
#pragma once

class QObject;

void quitOnTerminationSignals(QObject* parent);
