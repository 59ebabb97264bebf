// What the worker threads ask of the window. Every call comes from a worker thread; the window's
// implementation posts the work to the main thread and returns without waiting for it.
#pragma once

#include <string>

namespace feedviewer {

class MonitorEvents {
public:
    virtual ~MonitorEvents() = default;
    virtual void updateSources() = 0;
    virtual void setFrameRate(int frames_per_second) = 0;
    virtual void setTimeCode(const std::string& label) = 0;
    virtual void showWebInterfaceSelector() = 0;
    virtual void hideWebInterfaceSelector() = 0;
    virtual void hideSettingsButton() = 0;
    virtual void openPTZWindow() = 0;
    virtual void showKVMIcon() = 0;
    virtual void appendToMetadataViewer(const std::string& line) = 0;
    virtual void meterDrawing() = 0;
    virtual void disableRecording() = 0;
};

}  // namespace feedviewer
