// HID replay files of any text. Checked: a refused file names a line of the text; a taken one has
// events only of declared devices, reports of 1 to 4096 bytes and removals without bytes, at times
// that never go back and that the player's clock can wait for.
#include "core/hid/hid_replay.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

using namespace feedviewer;

namespace {

// The line number of "line N: ...", or 0.
long lineNumberOf(const std::string& error) {
    if (error.rfind("line ", 0) != 0) return 0;
    char* end = nullptr;
    const long n = std::strtol(error.c_str() + 5, &end, 10);
    return end && end[0] == ':' && end[1] == ' ' ? n : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto replay = parseHidReplay(text, error);
    if (!replay) {
        long lines = 1;
        for (char c : text) lines += c == '\n';
        const long line = lineNumberOf(error);
        if (line < 1 || line > lines) std::abort();
        return 0;
    }
    double last = 0;
    for (const HidReplayEvent& event : replay->events) {
        if (event.device >= replay->devices.size()) std::abort();
        if (!std::isfinite(event.at_s) || event.at_s < 0 || event.at_s < last) std::abort();
        last = event.at_s;
        // The player waits until the start plus this much; it must fit the clock with room to spare.
        const auto due = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(event.at_s));
        if (due > std::chrono::steady_clock::duration::max() / 2) std::abort();
        if (event.removal ? !event.bytes.empty() : event.bytes.empty() || event.bytes.size() > 4096) std::abort();
    }
    for (const HidReplayDevice& device : replay->devices) {
        if (device.info.path != "replay:" + device.name) std::abort();
    }
    return 0;
}
