/*
 * Looks a path's ending up in a fixed table of containers and encoders; the list of extensions is
 * built from the same table, so a new row is both accepted and named in messages.
 */
#include "core/recording/recording_format.h"

#include <algorithm>
#include <cctype>

namespace feedviewer {
namespace {

// libavcodec's AAC encoder takes layouts up to 7.1; PCM takes as many channels as arrive.
constexpr RecordingFormat kFormats[] = {
    {".mp4", "mp4", "libx264", "aac", 8, "H.264 and AAC in MP4"},
    {".mov", "mov", "prores", "pcm_s24le", 64, "ProRes 422 HQ and 24-bit PCM in QuickTime"},
    {".mkv", "matroska", "ffv1", "pcm_s24le", 64, "FFV1 and 24-bit PCM in Matroska"},
};

// The size test comes first, because the iterator arithmetic would otherwise start before the
// text.
bool endsWithIgnoringCase(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

// Returns a pointer into the static table, so callers may keep it. "a/Clip.MP4" finds the first
// row, while "a/.mp4" has only a slash before the extension and gives null.
const RecordingFormat* recordingFormatFor(const std::string& path) {
    for (const RecordingFormat& format : kFormats) {
        // A bare ".mp4" names no file.
        if (path.size() > std::char_traits<char>::length(format.extension) && endsWithIgnoringCase(path, format.extension) &&
            path[path.size() - std::char_traits<char>::length(format.extension) - 1] != '/')
            return &format;
    }
    return nullptr;
}

std::string recordingExtensionList() {
    std::string list;
    const std::size_t count = std::size(kFormats);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) list += i + 1 == count ? " or " : ", ";
        list += kFormats[i].extension;
    }
    return list;
}

}  // namespace feedviewer
