// A program that ends on termination signals through the platform library, for the tests. It says
// how many descriptors the watch opened and how many of them are close-on-exec, then "ready";
// when the signal's quit runs it says "quit requested", and "loop ended" once the loop returns.
#include "platform/termination_signals.h"

#include <QCoreApplication>

#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

namespace {

// The descriptors open now, without the one the listing itself used.
std::set<int> openDescriptors() {
    std::set<int> listed;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
        listed.insert(std::stoi(entry.path().filename().string()));
    std::set<int> open;
    for (const int fd : listed)
        if (::fcntl(fd, F_GETFD) >= 0) open.insert(fd);
    return open;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication application(argc, argv);
    const std::set<int> before = openDescriptors();
    if (!platform::quitOnTerminationSignals(&application, "termination_probe", [] {
            std::printf("quit requested\n");
            QCoreApplication::quit();
        }))
        return 3;
    int opened = 0, close_on_exec = 0;
    for (const int fd : openDescriptors()) {
        if (before.contains(fd)) continue;
        ++opened;
        close_on_exec += (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
    }
    std::printf("descriptors opened %d, close-on-exec %d\nready\n", opened, close_on_exec);
    const int status = QCoreApplication::exec();
    std::printf("loop ended\n");
    return status;
}
