// The private X server goes with the test that started it, also when that test crashes: a server
// left running would hold the test's output open, and the test runner would report a crash as a
// hang at its time-out.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "virtual_display.h"

namespace {

bool acceptsConnections(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool connected = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return connected;
}

TEST(VirtualDisplay, EndsWithATestThatCrashes) {
    // Stands for the test's output: the server inherits it as it inherits the runner's pipe.
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        ::close(output[0]);
        VirtualDisplay display;
        const std::string line = display.name() + "\n";
        if (::write(output[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(1);
        ::raise(SIGKILL);
    }
    ::close(output[1]);

    std::string text;
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{output[0], POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0) continue;
        char buffer[64];
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
        closed = got == 0;
    }
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(test, &status, 0), test);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(text.empty()) << "the display did not start";
    const std::string display = text.substr(0, text.find('\n'));
    ASSERT_FALSE(display.empty()) << "the display did not start";

    EXPECT_TRUE(closed) << "the X server of the crashed test still holds its output";
    bool gone = false;
    for (int attempt = 0; attempt < 100 && !gone; ++attempt) {
        gone = !acceptsConnections(display);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone) << display << " still runs";
}

}  // namespace
