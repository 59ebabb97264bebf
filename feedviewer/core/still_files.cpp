/*
 * Builds the paths for stills and recordings and writes the raw UYVY file. Names are checked with
 * lstat, which looks at a link itself and not at its target. A failed raw write removes what it
 * left behind, so that a cut-off file is not taken for a picture.
 */
#include "core/still_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "common/home_directory.h"

namespace feedviewer {

std::string rawFrameFileName(int width, int height) {
    if (width == 1920 && height == 1080) return "MyFile.UYVY";
    return "MyFile_" + std::to_string(width) + "x" + std::to_string(height) + ".UYVY";
}

std::string stillFolder(const std::string& record_path) {
    // Only a bare "~" or "~/" is expanded; "~name/x" stays as it is. Dropping just the tilde keeps
    // the slash, so "~/Desktop" becomes the home directory plus "/Desktop".
    if (record_path == "~" || record_path.starts_with("~/")) return common::homeDirectory() + record_path.substr(1);
    return record_path;
}

std::string pathInFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string unusedFileName(const std::string& path) {
    struct stat status {};
    // A link whose target is gone still counts as taken.
    if (lstat(path.c_str(), &status) != 0) return path;
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // The dot must lie in the last path component and not directly after the slash: "/a.b/clip"
    // and "/a/.clip" have no extension, so the number goes at their end.
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = extension ? path.substr(0, dot) : path;
    const std::string end = extension ? path.substr(dot) : std::string();
    for (int number = 2;; ++number) {
        std::string candidate = stem + " " + std::to_string(number) + end;
        if (lstat(candidate.c_str(), &status) != 0) return candidate;
    }
}

void removePartialFile(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0 && (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))) std::remove(path.c_str());
}

RawFrameOutcome writeRawFrame(const StillPicture& picture, const std::string& path) {
    if (picture.layout != kLayoutUYVY) return {RawFrameResult::NotUyvy, {}};
    // Removing first means that a link at the path is replaced by a new file, not written through
    // to its target.
    removePartialFile(path);
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        // Saved before perror, which may itself change errno.
        const int error = errno;
        std::perror("fopen");
        return {RawFrameResult::OpenFailed, std::strerror(error)};
    }
    const std::size_t size = packedPictureBytes(picture.width, picture.height, kLayoutUYVY);
    // The size is compared first so that fwrite cannot read past the end of a short buffer.
    bool written = picture.bytes.size() >= size && std::fwrite(picture.bytes.data(), 1, size, file) == size;
    int error = written ? 0 : errno;
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here. An
    // earlier write error keeps its own reason.
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written) return {RawFrameResult::Written, {}};
    removePartialFile(path);
    return {RawFrameResult::WriteFailed, error != 0 ? std::strerror(error) : "the picture is incomplete"};
}

}  // namespace feedviewer
