// Where stills and recordings go by default, and the raw-frame file.
#pragma once

#include <string>

#include "core/still_picture.h"

namespace feedviewer {

inline constexpr const char* kDefaultPngName = "MyFile.png";
inline constexpr const char* kDefaultRecordingName = "Untitled.mp4";

// "MyFile.UYVY" for 1920 x 1080, the size such files have always had; any other size is named
// with its size ("MyFile_1280x720.UYVY"), since a raw file tells its reader nothing else.
std::string rawFrameFileName(int width, int height);

// The still folder of the preferences ("~/Desktop" by default) with a leading "~" made the home.
std::string stillFolder(const std::string& record_path);

// `name` in `folder`.
std::string pathInFolder(const std::string& folder, const std::string& name);

// `path` when nothing is there, else the first of "NAME 2.EXT", "NAME 3.EXT"... that is free, so
// that a new recording never replaces an earlier one unasked.
std::string unusedFileName(const std::string& path);

// Removes what a failed save left at `path`: a file or a link, never a device or a folder.
void removePartialFile(const std::string& path);

enum class RawFrameResult {
    Written,
    NotUyvy,     // raw frames are UYVY pictures; nothing written
    OpenFailed,  // "fopen: <reason>" printed on standard error; nothing written
    WriteFailed, // the file was removed
};

struct RawFrameOutcome {
    RawFrameResult result;
    std::string reason;  // the system's reason when a file could not be written
};

// Replaces any file at `path` with the picture's bytes as they are: width x height x 2 bytes of
// Cb Y0 Cr Y1, rows back to back.
RawFrameOutcome writeRawFrame(const StillPicture& picture, const std::string& path);

}  // namespace feedviewer
