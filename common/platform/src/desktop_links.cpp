/*
 * Opens addresses with the desktop's own handler and starts other programs detached, so they
 * outlive the caller. Failure comes back as false, and some failures also print a line to stderr.
 * The one-argument launchProgram() delegates with this program's own directory, which needs a
 * QCoreApplication to exist.
 */
#include "platform/desktop_links.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>

namespace platform {

bool openUrl(const QString& address) {
    // StrictMode refuses a malformed address instead of letting Qt repair it into something else.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) {
        std::fprintf(stderr, "Cannot open %s: not a valid address\n", qPrintable(address));
        return false;
    }
    return QDesktopServices::openUrl(url);
}

bool launchProgram(const QString& executable_name) {
    return launchProgram(executable_name, QCoreApplication::applicationDirPath());
}

bool launchProgram(const QString& executable_name, const QString& sibling_directory) {
    // A bare name only: the setting or caller cannot point this at another path.
    if (executable_name.isEmpty() || executable_name.contains(QLatin1Char('/'))) return false;

    // A copy in the sibling directory wins over one on PATH. If it exists but does not start, the
    // PATH search below still gets its turn.
    const QFileInfo sibling(QDir(sibling_directory).filePath(executable_name));
    if (sibling.isFile() && sibling.isExecutable() &&
        QProcess::startDetached(sibling.absoluteFilePath(), {})) {
        return true;
    }
    const QString on_path = QStandardPaths::findExecutable(executable_name);
    if (!on_path.isEmpty() && QProcess::startDetached(on_path, {})) return true;

    std::fprintf(stderr, "Cannot start %s\n", qPrintable(executable_name));
    return false;
}

}  // namespace platform
