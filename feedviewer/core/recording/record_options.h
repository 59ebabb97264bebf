// The command line's recording options: `--record FILE` records the source the monitor receives
// from its first picture on (for unattended use), `--record-seconds S` ends the recording after
// S seconds of the source's time.
#pragma once

#include <string>
#include <vector>

namespace feedviewer {

struct RecordOptions {
    std::string path;      // empty: no recording asked for
    double seconds = 0.0;  // 0: until stopped
    std::string error;     // why the options cannot be used, for standard error
};

RecordOptions parseRecordOptions(const std::vector<std::string>& arguments);

}  // namespace feedviewer
