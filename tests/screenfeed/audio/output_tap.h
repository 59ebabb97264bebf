// Redirects one of this process's standard streams into a file while it lives, so that a test
// can read what the capture thread has printed so far.
#pragma once

#include <functional>
#include <string>

namespace screenfeed::test {

class OutputTap {
public:
    explicit OutputTap(int fd);
    ~OutputTap();
    OutputTap(const OutputTap&) = delete;
    OutputTap& operator=(const OutputTap&) = delete;

    std::string text() const;
    // Waits (generously) until the text printed so far contains `wanted`.
    bool waitFor(const std::string& wanted) const;

private:
    int fd_;
    int saved_fd_ = -1;
    std::string path_;
};

// What `action` printed on `fd`.
std::string printedWhile(int fd, const std::function<void()>& action);

}  // namespace screenfeed::test
