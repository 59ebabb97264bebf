// A private X server (Xvfb) on a free display for window tests, and the window manager's close
// request sent to a window of it.
#pragma once

#include <string>

class VirtualDisplay {
public:
    // Starts Xvfb with one screen of `screen` ("WIDTHxHEIGHTxDEPTH"); name() is empty when it
    // could not start.
    explicit VirtualDisplay(const std::string& screen = "1280x1024x24");
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }  // ":N"

    // Sends WM_DELETE_WINDOW to the top-level window titled `title`, as a window manager does when
    // the user closes it: once the window is on screen and takes the request, waiting up to
    // `seconds` for that. The request has reached the program when this returns true; false when
    // no such window appeared.
    bool closeWindowTitled(const std::string& title, int seconds) const;

    // The text on the clipboard (the CLIPBOARD selection as UTF-8), asked of its owner as a
    // program pasting it does; empty when nobody owns it or no answer came within `seconds`.
    std::string clipboardText(int seconds) const;

private:
    std::string name_;
    int pid_ = -1;
};
