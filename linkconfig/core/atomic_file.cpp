/*
 * Replaces a group of files with one text, and clears away what an interrupted replace left. Every
 * temporary is written and flushed before the first file is touched, so a full disk shows up while
 * the old files still stand. Then each file in turn gets a second link to its old text and is
 * renamed over; those links are what a failure puts back. Temporaries and links share one naming
 * scheme, which the clean-up parses to learn which process made them.
 */
#include "core/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <vector>

namespace linkconfig {
namespace {

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        // A write may take only part of the text, so the loop goes on with the rest.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

constexpr std::string_view kTemporaryMark = ".tmp-";

std::string temporaryNameFor(const std::string& path) {
    // The counter keeps names apart within a process, the id between processes: "s.json" in
    // process 812 gives "s.json.tmp-812-0", then "s.json.tmp-812-1".
    static std::atomic<unsigned> counter{0};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%.*s%ld-%u", static_cast<int>(kTemporaryMark.size()), kTemporaryMark.data(),
                  static_cast<long>(::getpid()), counter++);
    return path + suffix;
}

// The process id in a temporary name's "PID-N" suffix, or 0.
long writerOf(std::string_view suffix) {
    long pid = 0;
    const auto [end, error] = std::from_chars(suffix.data(), suffix.data() + suffix.size(), pid);
    // "812-3" gives 812; "812", "x-3" and "-5-1" give 0. Zero and negative ids must not reach
    // kill, where they mean process groups.
    return error == std::errc() && end != suffix.data() + suffix.size() && *end == '-' && pid > 0 ? pid : 0;
}

// Signal 0 only tests for existence. EPERM means the process runs under another user, so only
// ESRCH counts as gone.
bool processIsGone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Writes `text` whole to the new file `temporary` and flushes it to disk; 0 or the errno that stopped it.
int writeTemporary(const std::string& temporary, std::string_view text) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int error = writeAll(fd, text) && ::fsync(fd) == 0 ? 0 : (errno != 0 ? errno : EIO);
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

}  // namespace

std::optional<FileFailure> replaceFilesTogether(std::span<const std::string> paths, std::string_view text) {
    std::vector<std::string> temporaries;  // the new text beside each file
    std::vector<std::string> previous;     // a link to the previous text of each file replaced, "" where there was none
    // `previous` has one entry for each file already replaced, so its index also fits `paths`.
    const auto fail = [&](const std::string& path, int error) {
        // Put back what the files already replaced held before.
        for (std::size_t j = 0; j < previous.size(); ++j) {
            if (previous[j].empty()) ::unlink(paths[j].c_str());
            else ::rename(previous[j].c_str(), paths[j].c_str());
        }
        for (const std::string& name : temporaries) ::unlink(name.c_str());
        return FileFailure{path, error};
    };
    for (const std::string& path : paths) {
        temporaries.push_back(temporaryNameFor(path));
        if (const int error = writeTemporary(temporaries.back(), text)) return fail(path, error);
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string link = temporaryNameFor(paths[i]);
        if (::link(paths[i].c_str(), link.c_str()) != 0) {
            // No old file to link: the empty entry tells `fail` to remove the new one.
            if (errno != ENOENT) return fail(paths[i], errno);
            link.clear();
        }
        if (::rename(temporaries[i].c_str(), paths[i].c_str()) != 0) {
            const int error = errno;
            if (!link.empty()) ::unlink(link.c_str());
            return fail(paths[i], error);
        }
        // Recorded only after the rename, so a failure at this file leaves its untouched old text
        // out of the rollback.
        previous.push_back(std::move(link));
    }
    for (const std::string& name : previous)
        if (!name.empty()) ::unlink(name.c_str());
    return std::nullopt;
}

void removeStaleTemporaryFiles(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + std::string(kTemporaryMark);
    DIR* entries = ::opendir(directory.c_str());
    if (!entries) return;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix)) continue;
        const long pid = writerOf(name.substr(prefix.size()));
        if (pid != 0 && (pid == ::getpid() || processIsGone(pid))) ::unlinkat(::dirfd(entries), entry->d_name, 0);
    }
    ::closedir(entries);
}

}  // namespace linkconfig
