#include "common/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace common {
namespace {

// Closes the descriptor on every way out.
struct FileDescriptor {
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

}  // namespace

SmallFile readSmallFile(const std::string& path, std::size_t max_bytes) {
    SmallFile result;
    // O_NONBLOCK: a FIFO at the path must not hold the reader; it is refused below.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) return result;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return result;

    std::string text;
    char buffer[65536];
    while (text.size() <= max_bytes) {
        // One byte past the limit tells a file that is too long from one that fits exactly.
        const std::size_t room = max_bytes - text.size();
        const std::size_t wanted = room >= sizeof buffer ? sizeof buffer : room + 1;
        const ssize_t got = ::read(file.fd, buffer, wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return result;
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (text.size() > max_bytes) {
        result.outcome = SmallFile::Outcome::TooLarge;
        return result;
    }
    result.outcome = SmallFile::Outcome::Read;
    result.text = std::move(text);
    return result;
}

}  // namespace common
