// The kinds of file a recording can be, chosen by the file's extension.
#pragma once

#include <string>

namespace feedviewer {

struct RecordingFormat {
    const char* extension;     // with its dot, compared ignoring case
    const char* muxer;         // libavformat's name of the container
    const char* videoEncoder;  // libavcodec's names of the encoders
    const char* audioEncoder;
    int audioChannelLimit;     // channels past it are not recorded
    const char* description;   // for messages: "H.264 and AAC in MP4"
};

// .mp4: H.264 (libx264) and AAC; .mov: ProRes 422 HQ and 24-bit PCM; .mkv: FFV1 and 24-bit PCM.
// Null for any other name.
const RecordingFormat* recordingFormatFor(const std::string& path);

// ".mp4, .mov or .mkv", for the message that turns another name down.
std::string recordingExtensionList();

}  // namespace feedviewer
