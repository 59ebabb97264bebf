/*
 * Brings SIGINT and SIGTERM into the Qt event loop: the handler writes to one end of a socket
 * pair, and a notifier on the other end quits the application.
 */
#include "ui/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace patternfeed {
namespace {

// The handler only writes a byte; the application loop reads it and quits.
int signal_pipe[2] = {-1, -1};

void noteSignal(int) {
    const char byte = 1;
    // write() may be called from a signal handler, whereas Qt functions may not.
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[0], &byte, 1);
}

}  // namespace

void quitOnTerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) {
        std::perror("patternfeed: socketpair");
        return;
    }
    auto* notifier = new QSocketNotifier(signal_pipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [notifier] {
        // The byte is never read, so the socket stays readable and the notifier would keep firing.
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    // Installed last, so that the handler finds the socket pair open.
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace patternfeed
