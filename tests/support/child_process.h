// A real child process for tests: its standard output and standard error are captured together
// line by line, and it is killed and reaped when the object goes away.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace rvx::test {

class ChildProcess {
public:
    // argv[0] is a path; env entries "NAME=VALUE" are laid over this process's environment.
    ChildProcess(std::vector<std::string> argv, std::vector<std::string> env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Reads the output until a line containing text arrives; false on time-out or end.
    bool waitForLine(const std::string& text, int timeout_ms);
    // Everything read so far.
    const std::string& output() const { return output_; }

    void signal(int number);
    // The exit status (or 128 + signal), nothing when it has not ended within the time-out.
    // Once it has ended, output() holds everything it wrote.
    std::optional<int> wait(int timeout_ms);

private:
    bool readSome(int timeout_ms);

    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string output_;
    std::size_t scanned_ = 0;
    std::optional<int> status_;
};

// A file of the build tree: $RVX_BUILD_DIR/relative.
std::string buildPath(const std::string& relative);

}  // namespace rvx::test
