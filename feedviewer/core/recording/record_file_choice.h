// What the record controls record to: the file chosen in the save dialog (or named on the command
// line) and how long to record. Main thread only.
#pragma once

#include <string>

namespace feedviewer {

struct RecordFileChoice {
    std::string recordFilePath;  // at most kRecordPathSize bytes; the still folder's "Untitled.mp4" at first
    int recordFileCancelled = 0;  // the last save dialog was cancelled
    double recordSeconds = 0.0;   // the length a recording ends at; 0: until stopped
    // The file was named on purpose (command line): an existing one is replaced, not kept.
    bool replaceExisting = false;
};

}  // namespace feedviewer
