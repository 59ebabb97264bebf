// Patternfeed's PNG imports on any file: no crash, no sanitizer report, and memory held to what a
// picture of an accepted size takes (libFuzzer's -rss_limit_mb and malloc limit catch more). A
// picture that an import takes has exactly the size it asked for.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/png_import.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

std::string& picturePath() {
    static std::string path;
    return path;
}

void removePicture() { unlink(picturePath().c_str()); }

bool writePicture(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(picturePath().c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz-png-import-XXXXXX";
    const int fd = mkstemp(pattern.data());
    check(fd >= 0);
    close(fd);
    picturePath() = pattern;
    std::atexit(removePicture);
    // The imports print their refusals on standard output, once an input.
    check(std::freopen("/dev/null", "w", stdout) != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(writePicture(data, size));
    const std::string& path = picturePath();

    if (const auto imported = patternfeed::loadPngForSending(path)) {
        const auto& picture = imported->picture;
        const bool uhd = picture.width == 3840 && picture.height == 2160;
        check(uhd || (picture.width == 1920 && picture.height == 1080));
        check(imported->size_code == (uhd ? 0 : 1));
        check(picture.pixels.size() == static_cast<std::size_t>(picture.width) * picture.height * 4);
    }
    // One conversion command an input, picked by its length, so that a decodable picture is not
    // decoded once for every command.
    const auto& command = patternfeed::kPngConversions[size % patternfeed::kPngConversions.size()];
    if (const auto converted = patternfeed::convertPngForCommand(command, path)) {
        check(converted->size() == command.bytes);
    }
    return 0;
}
