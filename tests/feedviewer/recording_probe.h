// What ffprobe and ffmpeg, the tools that players and editors share, read from a recording.
#pragma once

#include <string>
#include <vector>

struct ProbedStream {
    std::string type;  // "video" or "audio"
    std::string codec;
    std::string profile;
    int width = 0, height = 0;
    std::string frameRate;   // r_frame_rate, "30000/1001"
    std::string fieldOrder;  // "progressive", "tt", ...
    std::string colourSpace;
    std::string pixelFormat;
    int channels = 0;
    int sampleRate = 0;
};

struct ProbedFile {
    bool readable = false;
    std::string error;  // what ffprobe said when it could not read the file
    double duration = 0.0;
    std::vector<ProbedStream> streams;
    const ProbedStream* video() const;
    const ProbedStream* audio() const;
};

ProbedFile probeRecording(const std::string& path);

// The first audio channel decoded as 32-bit float samples, and the mean luma of each picture
// decoded in order, through ffmpeg (into files beside `path`).
std::vector<float> decodedSound(const std::string& path);
std::vector<double> decodedPictureLevels(const std::string& path);

// The first picture decoded back to UYVY, its bytes as they are.
std::vector<unsigned char> decodedFirstPictureUyvy(const std::string& path);

// The frames ffprobe counts when it decodes the file (a playable file decodes to the end).
int decodedFrameCount(const std::string& path);
