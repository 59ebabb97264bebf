/*
 * Points a file descriptor at a temporary file for an object's lifetime, then restores the
 * original. Whatever the process writes to that descriptor, on any thread, lands in the file,
 * which is read again from its start for each query. Waiting for a text is done by repeating that
 * read until the text appears or 20 seconds pass.
 */
#include "output_tap.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace screenfeed::test {

OutputTap::OutputTap(int fd) : fd_(fd) {
    char path[] = "/tmp/screenfeed-audio-output-XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) return;
    path_ = path;
    // Text buffered earlier belongs to the old target; flushed after the dup2 it would end up in
    // the file.
    std::fflush(nullptr);
    saved_fd_ = dup(fd_);
    dup2(file, fd_);
    close(file);
}

OutputTap::~OutputTap() {
    // Buffered text has to reach the file before the descriptor is switched back.
    std::fflush(nullptr);
    if (saved_fd_ >= 0) {
        dup2(saved_fd_, fd_);
        close(saved_fd_);
    }
    if (!path_.empty()) unlink(path_.c_str());
}

std::string OutputTap::text() const {
    std::fflush(nullptr);
    std::ifstream file(path_);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool OutputTap::waitFor(const std::string& wanted) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text().find(wanted) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string printedWhile(int fd, const std::function<void()>& action) {
    OutputTap tap(fd);
    action();
    return tap.text();
}

}  // namespace screenfeed::test
