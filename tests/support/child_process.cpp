/*
 * Starts a program with its standard output and standard error joined in one pipe and lets a test
 * follow its text and its end. No thread reads in the background: waitForLine() and wait() pull
 * data through readSome() into output_ when they are called. scanned_ marks how far lines have
 * been searched, and status_, once set, stops further signals and waits for that process.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace rvx::test {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative time-out as waiting for ever.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// An inherited entry is dropped when an override has its name: with PATH=/a inherited and PATH=/b
// given, the child gets just PATH=/b.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& o : overrides)
            if (o.substr(0, o.find('=')) == name) replaced = true;
        if (!replaced) result.push_back(text);
    }
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

// The pointers lead into texts, which must stay alive and unchanged until the spawn. The closing
// null ends the array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> env) {
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of spawned programs; the copies made by dup2 below do
    // not carry the flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    std::vector<std::string> environment = mergedEnvironment(env);
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(environment);
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argvPointers.data(), envPointers.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, reading would never reach the end of the output.
    close(pipeFds[1]);
    stdout_fd_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        wait(10000);
    }
    if (stdout_fd_ >= 0) close(stdout_fd_);
}

// False covers a time-out, an error and the end of the output alike.
bool ChildProcess::readSome(int timeout_ms) {
    pollfd wait{stdout_fd_, POLLIN, 0};
    if (poll(&wait, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    ssize_t got = read(stdout_fd_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(got));
    return true;
}

bool ChildProcess::waitForLine(const std::string& text, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        std::size_t end;
        // Only complete lines are searched, and each is passed once. After "a\nready\nb" a search
        // for "ready" leaves scanned_ at 8, and "b" waits for its newline.
        while ((end = output_.find('\n', scanned_)) != std::string::npos) {
            bool found = output_.substr(scanned_, end - scanned_).find(text) != std::string::npos;
            scanned_ = end + 1;
            if (found) return true;
        }
        if (remainingMs(deadline) == 0 || !readSome(remainingMs(deadline))) return false;
    }
}

void ChildProcess::signal(int number) {
    if (pid_ > 0 && !status_) kill(pid_, number);
}

std::optional<int> ChildProcess::wait(int timeout_ms) {
    if (status_ || pid_ <= 0) return status_;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // The body runs before the time is checked, so a time-out of 0 still polls once.
    do {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            // A child ended by SIGKILL, signal 9, gives 137.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            // Collects what is still in the pipe, until its end or 100 ms of silence.
            while (readSome(100)) {
            }
            return status_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (remainingMs(deadline) > 0);
    return std::nullopt;
}

std::string buildPath(const std::string& relative) {
    const char* build = std::getenv("RVX_BUILD_DIR");
    return std::string(build ? build : ".") + "/" + relative;
}

}  // namespace rvx::test
