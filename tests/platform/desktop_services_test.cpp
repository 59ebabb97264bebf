// Notifications and display-sleep inhibition over a real D-Bus daemon of the test's own. Each case
// runs in a child process (a death-test fork), because a process connects to one session bus only.
#include "platform/desktop_notifier.h"
#include "platform/display_sleep.h"

#include "private_session_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>

class FakeDesktopServices : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    int notifications = 0;
    QString last_application, last_summary, last_body;

public slots:
    uint Notify(const QString& application, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        ++notifications;
        last_application = application;
        last_summary = summary;
        last_body = body;
        return 1;
    }
};

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    int inhibitions = 0;
    QString last_application, last_reason;

public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        ++inhibitions;
        last_application = application;
        last_reason = reason;
        return 7;
    }
};

namespace {

// Runs the event loop until the condition holds or five seconds pass.
template <typename Condition>
bool runUntil(Condition condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

// In a child process: connects to the private bus, serves the fake service there, makes the call
// and exits 0 when the service saw what it should.
template <typename Service, typename Call, typename Check>
[[noreturn]] void callFakeService(const std::string& address, const char* service_name,
                                  const char* object_path, Call call, Check check) {
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    int argc = 1;
    char name[] = "desktop_services_test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    Service service;
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(address), "desktop");
    if (!connection.registerService(service_name) ||
        !connection.registerObject(object_path, &service, QDBusConnection::ExportAllSlots)) {
        std::exit(2);
    }
    call();
    std::exit(runUntil([&] { return check(service); }) ? 0 : 1);
}

void notifyOnPrivateBus(const std::string& address) {
    callFakeService<FakeDesktopServices>(
        address, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        [] {
            platform::DesktopNotifier notifier(QStringLiteral("Patternfeed"));
            notifier.postNotification("Software Update Available!", "A new version\nClick");
        },
        [](const FakeDesktopServices& desktop) {
            return desktop.notifications == 1 && desktop.last_application == "Patternfeed" &&
                   desktop.last_summary == "Software Update Available!" &&
                   desktop.last_body == "A new version\nClick";
        });
}

void inhibitOnPrivateBus(const std::string& address) {
    callFakeService<FakeScreenSaver>(
        address, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
        [] { platform::inhibitDisplaySleep("Feedviewer", "RVX Stream Processing Active"); },
        [](const FakeScreenSaver& screen_saver) {
            return screen_saver.inhibitions == 1 && screen_saver.last_application == "Feedviewer" &&
                   screen_saver.last_reason == "RVX Stream Processing Active";
        });
}

void callWithoutService(const std::string& address) {
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    int argc = 1;
    char name[] = "desktop_services_test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    platform::inhibitDisplaySleep("Feedviewer", "RVX Stream Processing Active");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::fflush(stderr);
    std::exit(0);
}

// "fast": the child is forked at the check, so the bus that the parent started is the one it
// uses, and the parent alone stops it. The parent has started no threads by then.
class DesktopServices : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

TEST_F(DesktopServices, NotificationReachesTheNotificationService) {
    testsupport::PrivateSessionBus bus;
    EXPECT_EXIT(notifyOnPrivateBus(bus.address()), testing::ExitedWithCode(0), "");
}

TEST_F(DesktopServices, DisplaySleepIsInhibitedWithTheProgramsReason) {
    testsupport::PrivateSessionBus bus;
    EXPECT_EXIT(inhibitOnPrivateBus(bus.address()), testing::ExitedWithCode(0), "");
}

TEST_F(DesktopServices, WithoutABusOneLineIsPrintedAndTheProgramGoesOn) {
    EXPECT_EXIT(callWithoutService("unix:path=/nonexistent/rvx-test-bus"), testing::ExitedWithCode(0),
                "^Cannot keep the display awake: no session bus");
}

TEST_F(DesktopServices, WithoutAServiceOneLineIsPrintedAndTheProgramGoesOn) {
    testsupport::PrivateSessionBus bus;
    EXPECT_EXIT(callWithoutService(bus.address()), testing::ExitedWithCode(0),
                "^Cannot keep the display awake: .*ScreenSaver");
}

}  // namespace

#include "desktop_services_test.moc"
