/*
 * Runs dbus-daemon as a child process and takes the address it prints from a pipe. The constructor
 * returns only once a whole line has arrived, and the destructor terminates and reaps the daemon.
 */
#include "private_session_bus.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

PrivateSessionBus::PrivateSessionBus() {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        // The daemon keeps none of the test's descriptors: a test runner reading the test's output
        // must see it end when the test ends.
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        // Descriptor 3 is the one --print-address=3 names; closefrom then shuts whatever is
        // numbered 4 and up.
        dup2(pipe_fds[1], 3);
        closefrom(4);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
               "--print-address=3", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this copy of the write end closed, a daemon that exits early (127 after a failed exec)
    // shows as end of file at once, not after the 10 s poll.
    close(pipe_fds[1]);
    char buffer[512];
    std::string line;
    while (line.find('\n') == std::string::npos) {
        pollfd readable{pipe_fds[0], POLLIN, 0};
        if (poll(&readable, 1, 10000) <= 0) break;
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_fds[0]);
    const auto end = line.find('\n');
    if (end == std::string::npos) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("dbus-daemon did not start");
    }
    address_ = line.substr(0, end);
}

PrivateSessionBus::~PrivateSessionBus() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace testsupport
