// Keeps the display awake while the program runs (org.freedesktop.ScreenSaver.Inhibit).
#pragma once

namespace platform {

// Asks the session's screen saver not to blank the display until the process ends; the desktop
// releases the inhibition when the program's bus connection closes. Call once, after the
// application object exists. Without a bus or a screen saver service: one line on standard error.
void inhibitDisplaySleep(const char* application_name, const char* reason);

}  // namespace platform
