#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// [0] is written by the handler, [1] watched by the application loop.
int signal_sockets[2] = {-1, -1};

void noteSignal(int) {
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signal_sockets[0], &byte, 1);
    errno = saved_errno;
}

void reportFailure(const char* program, const char* step) {
    std::fprintf(stderr, "%s: %s: %s\n", program, step, std::strerror(errno));
}

}  // namespace

bool quitOnTerminationSignals(QObject* parent, const char* program, std::function<void()> quit) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_sockets) != 0) {
        reportFailure(program, "socketpair");
        return false;
    }
    // The writing end does not block: a handler that finds the socket full has already made it
    // readable, and must never stall the thread it interrupted.
    const int flags = ::fcntl(signal_sockets[0], F_GETFL);
    if (flags < 0 || ::fcntl(signal_sockets[0], F_SETFL, flags | O_NONBLOCK) != 0) {
        reportFailure(program, "fcntl");
        return false;
    }
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGINT, SIGTERM}) {
        if (::sigaction(signal_number, &action, nullptr) != 0) {
            reportFailure(program, "sigaction");
            return false;
        }
    }
    // A signal that came before the notifier exists has left its byte; the notifier sees it.
    if (!quit) quit = [] { QCoreApplication::quit(); };
    auto* notifier = new QSocketNotifier(signal_sockets[1], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [notifier, quit = std::move(quit)] {
        notifier->setEnabled(false);
        quit();
    });
    return true;
}

}  // namespace platform
