/*
 * Stores each sender as a JSON file and uses file locks to tell live records from abandoned ones.
 * LocalRecordFile locks and fills a hidden temporary file and then renames it, so a record gets
 * its final name only when complete and locked. liveLocalSenders scans the same directory, removes
 * files whose lock it can take and parses the rest. When localRegistryDirectory returns an empty
 * path, both do nothing.
 */
#include "discovery/local_registry.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace rvx::discovery {
namespace {

constexpr std::size_t kMaxRecordBytes = 16 * 1024;
constexpr std::size_t kMaxRecordFiles = 4096;
constexpr const char* kRecordSuffix = ".source";
// A half-written file older than this belongs to a writer that died before publishing it.
constexpr time_t kStaleTemporarySeconds = 10;

// Senders in another network namespace of the same machine cannot be reached at 127.0.0.1.
std::string networkNamespace() {
    char buffer[128] = {};
    // readlink adds no terminating zero, hence the returned length is used. The text is only ever
    // compared for equality.
    ssize_t length = readlink("/proc/self/ns/net", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

bool privateDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    // lstat rather than stat, so that a symbolic link under this name is not accepted as the
    // directory. An existing directory must also be the user's own and closed to others: mode 0755
    // leaves 0055 after the mask and is refused.
    if (lstat(path.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 0077) == 0;
}

bool endsWith(const std::string& text, const char* suffix) {
    std::size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// Removes the file at path if it is still the one open as fd.
void removeIfSame(const std::string& path, int fd) {
    struct stat open {}, named {};
    // Inode numbers are unique only within one file system, so the device has to match too.
    if (fstat(fd, &open) == 0 && stat(path.c_str(), &named) == 0 && open.st_ino == named.st_ino &&
        open.st_dev == named.st_dev)
        unlink(path.c_str());
}

std::string readAll(int fd) {
    std::string text(kMaxRecordBytes + 1, '\0');
    std::size_t used = 0;
    // A read may return less than asked for, hence the loop. The buffer bounds the total even if
    // the file grows after its size was checked, and a record cut short fails to parse later.
    while (used < text.size()) {
        ssize_t got = read(fd, text.data() + used, text.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        used += static_cast<std::size_t>(got);
    }
    text.resize(used);
    return text;
}

}  // namespace

std::string localRegistryDirectory() {
    std::string path;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        path = std::string(runtime) + "/rvx-sources";
    else
        path = "/tmp/rvx-sources-" + std::to_string(getuid());
    if (privateDirectory(path)) return path;
    // A watch comes through here five times a second, so the message is printed once per process.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        std::fprintf(stderr, "rvx: %s is not a private directory, same-host discovery is off\n",
                     path.c_str());
    return {};
}

LocalRecordFile::LocalRecordFile(const SenderEntry& sender) {
    std::string directory = localRegistryDirectory();
    if (directory.empty()) return;
    static std::atomic<unsigned> sequence{0};
    // The counter keeps several senders of one process apart: process 4711 writes 4711-0.source,
    // then 4711-1.source.
    std::string base = std::to_string(getpid()) + "-" + std::to_string(sequence++);
    std::string temporary = directory + "/." + base + ".tmp";
    path_ = directory + "/" + base + kRecordSuffix;

    // O_CLOEXEC matters for the lock: flock belongs to the open file, so a program started by this
    // process would otherwise inherit it and keep the record looking alive.
    fd_ = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    nlohmann::json record = senderToJson(sender);
    record["v"] = kProtocolVersion;
    record["netns"] = networkNamespace();
    record["pid"] = getpid();
    std::string text = record.dump();
    // The order is essential. A file renamed before it was locked would look abandoned to a scan
    // and be deleted; one renamed before it was written could be read half-finished. The lock
    // stays with the file through the rename.
    bool written = flock(fd_, LOCK_EX) == 0 &&
                   write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                   rename(temporary.c_str(), path_.c_str()) == 0;
    if (!written) {
        std::fprintf(stderr, "rvx: cannot write the same-host record of \"%s\": %s\n",
                     sender.name.c_str(), std::strerror(errno));
        unlink(temporary.c_str());
        close(fd_);
        fd_ = -1;
    }
}

LocalRecordFile::~LocalRecordFile() {
    if (fd_ < 0) return;
    // The name is removed while the lock is still held, so the record never stands unlocked under
    // it during a normal end.
    removeIfSame(path_, fd_);
    close(fd_);
}

std::vector<SenderEntry> liveLocalSenders() {
    std::vector<SenderEntry> senders;
    std::string directory = localRegistryDirectory();
    if (directory.empty()) return senders;
    DIR* listing = opendir(directory.c_str());
    if (!listing) return senders;
    const std::string ownNamespace = networkNamespace();
    std::size_t seen = 0;
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        bool temporary = name.starts_with('.') && endsWith(name, ".tmp");
        if (!temporary && !endsWith(name, kRecordSuffix)) continue;
        // Only names of the registry's own two forms count towards the limit.
        if (++seen > kMaxRecordFiles) break;
        std::string path = directory + "/" + name;
        // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file check then
        // drops.
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(fd);
            continue;
        }
        // A shared lock is enough to detect the owner's exclusive one, and processes scanning at
        // the same time do not mistake each other for owners.
        if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
            // Nobody holds it: its writer has ended.
            if (!temporary || std::time(nullptr) - info.st_mtime > kStaleTemporarySeconds)
                removeIfSame(path, fd);
            close(fd);
            continue;
        }
        // A locked temporary file is still being written.
        if (temporary || static_cast<std::size_t>(info.st_size) > kMaxRecordBytes) {
            close(fd);
            continue;
        }
        // Read without a lock of its own: the owner does not change the file after the rename.
        std::string text = readAll(fd);
        close(fd);
        auto record = parseMessage(text);
        if (!record) continue;
        auto netns = record->find("netns");
        if (netns == record->end() || !netns->is_string() || netns->get<std::string>() != ownNamespace)
            continue;
        if (auto sender = senderFromJson(*record)) senders.push_back(std::move(*sender));
    }
    closedir(listing);
    return senders;
}

}  // namespace rvx::discovery
