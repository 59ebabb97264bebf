// One Feedviewer per user session: a second start hands its rvx:// command to the running one.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace feedviewer {

// The socket the running monitor listens on: in $XDG_RUNTIME_DIR, else the temporary folder.
QString singleInstanceSocketPath();

// Sends the command (empty: just bring the window forward) to a running monitor; false when none
// answers.
bool forwardToRunningInstance(const QString& command);

class SingleInstanceServer final : public QObject {
    Q_OBJECT
public:
    // `received` runs on the main thread for every command a later start sends.
    SingleInstanceServer(std::function<void(const QString&)> received, QObject* parent = nullptr);
    bool listen();

private:
    std::function<void(const QString&)> received_;
    QLocalServer* server_;
};

}  // namespace feedviewer
