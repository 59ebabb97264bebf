/*
 * Passes a command from a later start of the program to the one already running, over a local
 * socket whose path both sides compute alike. A start should try forwardToRunningInstance first
 * and call listen only if that returns false, because listen may remove the socket file it finds.
 */
#include "ui/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

#include <cstdio>

namespace feedviewer {
namespace {
constexpr int kForwardTimeout_ms = 2000;
constexpr qint64 kLongestCommand = 4096;
}  // namespace

QString singleInstanceSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime + "/feedviewer.socket";
    // The temporary folder is shared between users, so the user id keeps their sockets apart.
    return QDir::tempPath() + QString("/feedviewer-%1.socket").arg(::getuid());
}

bool forwardToRunningInstance(const QString& command) {
    QLocalSocket socket;
    socket.connectToServer(singleInstanceSocketPath());
    if (!socket.waitForConnected(kForwardTimeout_ms)) return false;
    socket.write(command.toUtf8() + '\n');
    socket.waitForBytesWritten(kForwardTimeout_ms);
    // The running monitor closes the connection once it has the command.
    socket.waitForDisconnected(kForwardTimeout_ms);
    // True once connected, even if a later wait ran out. The three waits take at most 6 seconds
    // together.
    return true;
}

SingleInstanceServer::SingleInstanceServer(std::function<void(const QString&)> received, QObject* parent)
    : QObject(parent), received_(std::move(received)), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A command may arrive in pieces; it is read only once its newline is there. A
                // sender that passes 4096 bytes without one is cut off.
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kLongestCommand) socket->disconnectFromServer();
                    return;
                }
                const QString command = QString::fromUtf8(socket->readLine(kLongestCommand)).trimmed();
                // Disconnects before the callback runs, so the sender need not wait for the
                // command to be carried out.
                socket->disconnectFromServer();
                received_(command);
            });
        }
    });
}

bool SingleInstanceServer::listen() {
    const QString path = singleInstanceSocketPath();
    if (server_->listen(path)) return true;
    // A socket left behind by a monitor that ended without cleaning up: nobody answers on it.
    QLocalServer::removeServer(path);
    if (server_->listen(path)) return true;
    std::fprintf(stderr, "feedviewer: cannot listen on %s: %s\n", qPrintable(path), qPrintable(server_->errorString()));
    return false;
}

}  // namespace feedviewer
