// Feedviewer: lists the RVX sources on the network, receives one and presents its video, audio,
// timecode and metadata. `feedviewer rvx://name=SOURCE` opens a source; a second start hands its
// command to the monitor that is already running.
#include <QApplication>
#include <QIcon>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/program_identity.h"
#include "common/resource_directory.h"
#include "core/Monitor.h"
#include "core/recording/record_options.h"
#include "platform/display_sleep.h"
#include "platform/settings_preferences.h"
#include "platform/termination_signals.h"
#include "ui/AppDelegate.h"
#include "ui/ViewController.h"
#include "ui/banner_view.h"
#include "ui/single_instance.h"

namespace {

const char* const kUsage =
    "usage: feedviewer [--hid-replay FILE] [--record FILE [--record-seconds S]] [rvx://name=SOURCE]\n"
    "  Shows the RVX sources of the network in its source menu and presents the chosen one.\n"
    "  SOURCE is the full source name, \"MACHINE (CHANNEL)\", percent-encoded where needed.\n"
    "  --hid-replay FILE plays a recorded joystick and 3D-mouse session instead of reading the\n"
    "  machine's devices.\n"
    "  --record FILE records what the monitor receives from its first picture on, picture and sound,\n"
    "  to FILE: .mp4 (H.264 and AAC), .mov (ProRes 422 HQ and 24-bit PCM) or .mkv (FFV1 and 24-bit\n"
    "  PCM); a file of that name is replaced. --record-seconds S ends the recording after S seconds\n"
    "  of the source's time. A recording also ends with its session, and when the program quits.\n";

QString commandFromArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (QString::fromUtf8(argv[i]).startsWith("rvx:", Qt::CaseInsensitive)) return QString::fromUtf8(argv[i]);
    }
    return {};
}

// The file after --hid-replay, or empty.
QString hidReplayFromArguments(int argc, char** argv) {
    // Stops one short of the end, so that --hid-replay as the last argument yields an empty string
    // instead of reading past the list.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--hid-replay") == 0) return QString::fromLocal8Bit(argv[i + 1]);
    }
    return {};
}

}  // namespace

// Settles first what can end the program early, namely help, bad options and a running instance,
// and only then builds the monitor, the settings and the windows.
int main(int argc, char** argv) {
    using namespace feedviewer;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    // argv + 1 leaves out the program name. A bad option ends the start with status 2, before a
    // window exists or a command is forwarded.
    const RecordOptions record = parseRecordOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!record.error.empty()) {
        std::fprintf(stderr, "%s\n", record.error.c_str());
        return 2;
    }
    // Line buffering makes each message appear at once even when stdout is a pipe or a file; the C
    // library wants this call before the stream is first used.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    prepareBannerRendering();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Feedviewer");
    QApplication::setOrganizationName("rvx-tools");
    QApplication::setDesktopFileName("feedviewer");

    const QString command = commandFromArguments(argc, argv);
    // An empty command is forwarded as well, which just brings the running monitor to the front.
    // On success this process ends before it creates a Monitor or reads the settings.
    if (forwardToRunningInstance(command)) {
        if (!record.path.empty())
            std::fprintf(stderr, "feedviewer: --record starts a recording in a new monitor only; the running one records nothing\n");
        if (command.isEmpty())
            std::puts("feedviewer: Feedviewer is already running; its window was brought forward");
        else
            std::printf("feedviewer: Feedviewer is already running; %s was handed to it\n", command.toUtf8().constData());
        return 0;
    }

    const auto& identity = common::programIdentity(common::Program::Feedviewer);
    platform::inhibitDisplaySleep(identity.name, identity.display_sleep_reason);

    const QString resources = QString::fromStdString(common::resourceDirectory("feedviewer"));
    QApplication::setWindowIcon(QIcon(resources + "/feedviewer.svg"));

    // The one owner of the monitor's state, handed to the window classes; it outlives them.
    Monitor monitor;
    // Set before loadSettings runs, so that the default is in place when the stored settings are
    // read.
    monitor.settings.defaultBannerAddress = QUrl::fromLocalFile(resources + "/banner.html").toString().toStdString();
    // Locals are destroyed in reverse order, so the controller and the delegate go before the
    // preferences and the monitor they were given.
    platform::SettingsPreferences preferences("rvx-tools", "Feedviewer");
    AppDelegate delegate(monitor, preferences, QString::fromUtf8(argv[0]));
    loadSettings(monitor.settings, &preferences);

    ViewController controller(monitor, preferences, resources);
    controller.viewDidLoad();
    // Comes before the delegate receives the command, so that the recording request is in place
    // when the source connects.
    if (!record.path.empty()) controller.recordOnConnect(record.path, record.seconds);
    controller.show();
    delegate.applicationDidFinishLaunching(controller, command, hidReplayFromArguments(argc, argv));
    // As the Quit command: the windows close first, so that the settings are saved.
    platform::quitOnTerminationSignals(&delegate, "feedviewer", [] {
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    // Blocks until the application quits; the objects above live in this stack frame and so stay
    // valid for the whole event loop.
    return QApplication::exec();
}
