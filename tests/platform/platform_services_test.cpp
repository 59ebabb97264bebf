/*
 * Tests four services of the platform library by running them for real: work posted to the main
 * thread, starting a program, stored preferences, and a periodic tick with its refresh rate. Tests
 * that need an event loop build an application object of their own from the shared argument
 * globals, and it is gone before the next test starts. Results that arrive later are awaited by
 * polling the loop against a time limit. Programs and settings files live in temporary
 * directories, while environment changes act on the whole process.
 */
#include "common/clock.h"
#include "platform/desktop_links.h"
#include "platform/display_link.h"
#include "platform/main_thread.h"
#include "platform/settings_preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Qt keeps a reference to the argument count and uses the argument array for as long as the
// application object lives, so these have static storage and each test can pass them again.
int g_argc = 1;
char g_name[] = "platform_services_test";
char* g_argv[] = {g_name, nullptr};

// The condition is tested before any event is processed, so one that already holds returns at
// once. It is evaluated again at the end, so a condition met during the last pass still counts
// after the time has run out.
template <typename Condition>
bool runEventsUntil(Condition condition, int timeout_ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

TEST(MainThread, WorkPostedFromAWorkerRunsOnTheMainThreadInOrder) {
    QCoreApplication application(g_argc, g_argv);
    const auto main_id = std::this_thread::get_id();
    std::vector<int> order;
    std::atomic<bool> worker_returned{false};
    bool all_on_main = true;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            // The index is captured by value because the worker's loop variable is gone when the
            // work runs. The rest is captured by reference and outlives the work, which runs
            // inside this test's own polling.
            platform::postToMainThread([&, i] {
                all_on_main = all_on_main && std::this_thread::get_id() == main_id;
                order.push_back(i);
            });
        }
        worker_returned = true;
    });
    // Joining before the loop turns proves that posting does not wait for the work. If it did, the
    // worker would hang on a main thread that is itself stuck here.
    worker.join();
    EXPECT_TRUE(worker_returned);
    EXPECT_TRUE(order.empty());  // nothing runs before the main loop turns
    ASSERT_TRUE(runEventsUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(all_on_main);
}

// Each test gets a new directory and a marker path inside it. The marker exists once a written
// script has really run, which a successful return from the launch call alone would not show.
class LaunchProgram : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(directory.isValid());
        marker = directory.filePath("launched");
    }

    // A sibling program that leaves a marker file when it runs.
    void writeProgram(const QString& name) {
        QFile program(directory.filePath(name));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write(QString("#!/bin/sh\necho started > '%1'\n").arg(marker).toUtf8());
        // Closing flushes the buffered text, so the whole script is on disk before anything starts
        // it.
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir directory;
    QString marker;
};

TEST_F(LaunchProgram, StartsTheProgramBesideTheExecutable) {
    QCoreApplication application(g_argc, g_argv);
    writeProgram("rvx-test-sibling");
    EXPECT_TRUE(platform::launchProgram("rvx-test-sibling", directory.path()));
    // The script is a separate process and may write its marker after the call has returned, hence
    // the wait.
    EXPECT_TRUE(runEventsUntil([&] { return QFile::exists(marker); }));
}

TEST_F(LaunchProgram, FallsBackToThePath) {
    QCoreApplication application(g_argc, g_argv);
    // Stays empty and is passed as the program's directory, so the lookup there fails and PATH has
    // to answer.
    QTemporaryDir path_directory;
    writeProgram("rvx-test-on-path");
    const QByteArray old_path = qgetenv("PATH");
    qputenv("PATH", directory.path().toUtf8() + ":" + old_path);
    EXPECT_TRUE(platform::launchProgram("rvx-test-on-path", path_directory.path()));
    // Restored before the wait, since the launch has already returned and later tests share this
    // environment.
    qputenv("PATH", old_path);
    EXPECT_TRUE(runEventsUntil([&] { return QFile::exists(marker); }));
}

TEST_F(LaunchProgram, RefusesPathsAndMissingPrograms) {
    QCoreApplication application(g_argc, g_argv);
    writeProgram("rvx-test-sibling");
    // This path names an existing, executable script, so the refusal is due to the path and not to
    // a missing file.
    EXPECT_FALSE(platform::launchProgram(directory.filePath("rvx-test-sibling"), directory.path()));
    EXPECT_FALSE(platform::launchProgram("../rvx-test-sibling", directory.path()));
    // Capturing starts after the two path cases, so the exact comparison covers the missing
    // program's message alone.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(platform::launchProgram("rvx-no-such-program", directory.path()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot start rvx-no-such-program\n");
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(SettingsPreferences, DefaultsAnswerUntilAValueIsStoredAndStoredValuesPersist) {
    QTemporaryDir directory;
    const QString file = directory.filePath("prefs.conf");
    {
        platform::SettingsPreferences preferences(file);
        preferences.registerDefaults({{"servoSpeed", 12}, {"recordPath", std::string("~/Desktop")}});
        EXPECT_EQ(preferences.intValue("servoSpeed"), 12);
        EXPECT_EQ(preferences.textValue("recordPath"), "~/Desktop");
        // A key with neither a value nor a default gives no value, which callers can tell apart
        // from a stored 0.
        EXPECT_EQ(preferences.intValue("missing"), std::nullopt);

        preferences.setInt("servoSpeed", 20);
        preferences.setText("recordPath", "/home/user/Videos/ünïcode");
        // Ini-style settings can take a bare comma for a list separator, so this checks that such
        // a text comes back whole.
        preferences.setText("theRVXAccessList", "10.0.0.5,studio-b:7960");
        EXPECT_TRUE(preferences.synchronize());
    }
    platform::SettingsPreferences reopened(file);
    EXPECT_EQ(reopened.intValue("servoSpeed"), 20);
    EXPECT_EQ(reopened.textValue("recordPath"), "/home/user/Videos/ünïcode");
    EXPECT_EQ(reopened.textValue("theRVXAccessList"), "10.0.0.5,studio-b:7960");
    // Defaults are answered, never written.
    reopened.registerDefaults({{"tallyPreview", 1}});
    EXPECT_EQ(reopened.intValue("tallyPreview"), 1);
    EXPECT_TRUE(reopened.synchronize());
    // This object registers no defaults, so a 1 here could come from nowhere but the file.
    platform::SettingsPreferences third(file);
    EXPECT_EQ(third.intValue("tallyPreview"), std::nullopt);
}

TEST(SettingsPreferences, ConvertsBetweenNumbersAndTexts) {
    QTemporaryDir directory;
    platform::SettingsPreferences preferences(directory.filePath("prefs.conf"));
    // Blanks around a number are accepted, so " 3 " reads as 3. Text that is no number gives no
    // value instead of 0.
    preferences.setText("videoFormat", " 3 ");
    preferences.setText("recordPath", "not a number");
    preferences.setInt("servoSpeed", -7);
    EXPECT_EQ(preferences.intValue("videoFormat"), 3);
    EXPECT_EQ(preferences.intValue("recordPath"), std::nullopt);
    EXPECT_EQ(preferences.textValue("servoSpeed"), "-7");
}

// Values a program stored under the organization name it used before are still read; the current
// store wins where it holds a key, and what is set goes there only.
TEST(SettingsPreferences, ReadsWhatWasStoredUnderTheFormerOrganization) {
    QTemporaryDir config_home;
    ASSERT_TRUE(config_home.isValid());
    qputenv("XDG_CONFIG_HOME", config_home.path().toUtf8());
    // QSettings works out its default paths once per process, so the variable alone could come too
    // late after earlier tests.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_home.path());
    // The lambda returns nothing because ASSERT macros need a void function. The file is closed on
    // return, before the preferences read it.
    auto writeFile = [&](const QString& relative, const QByteArray& text) {
        ASSERT_TRUE(QDir(config_home.path()).mkpath(QFileInfo(relative).path()));
        QFile file(config_home.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // webControlURL is in both files, to show which one wins, while the other keys are in this one
    // alone. A key in a named group is read with the group as prefix, as links/gpiHelp, and those
    // under General have none.
    const QByteArray former_text =
        "[General]\nversionCheckURL=https://old.example/version.txt\nwebControlURL=https://old.example/camera\n"
        "servoSpeed=9\n\n[links]\ngpiHelp=https://old.example/gpi\n";
    writeFile("RVX/Patternfeed.conf", former_text);
    writeFile("rvx-tools/Patternfeed.conf", "[General]\nwebControlURL=https://new.example/camera\n");

    platform::SettingsPreferences preferences("rvx-tools", "Patternfeed", "RVX");
    preferences.registerDefaults({{"links/midiHelp", std::string("https://default.example/midi")}});
    EXPECT_EQ(preferences.fileName(), config_home.filePath("rvx-tools/Patternfeed.conf"));
    EXPECT_EQ(preferences.textValue("versionCheckURL"), "https://old.example/version.txt");
    EXPECT_EQ(preferences.textValue("links/gpiHelp"), "https://old.example/gpi");
    EXPECT_EQ(preferences.intValue("servoSpeed"), 9);
    EXPECT_EQ(preferences.textValue("webControlURL"), "https://new.example/camera");
    // Neither file holds this key, so the registered default answers.
    EXPECT_EQ(preferences.textValue("links/midiHelp"), "https://default.example/midi");

    preferences.setText("versionCheckURL", "https://new.example/version.txt");
    EXPECT_TRUE(preferences.synchronize());
    // Read through an object that is not given the former name, so the new value must have come
    // from the current store.
    EXPECT_EQ(platform::SettingsPreferences("rvx-tools", "Patternfeed").textValue("versionCheckURL"),
              "https://new.example/version.txt");
    QFile former(config_home.filePath("RVX/Patternfeed.conf"));
    ASSERT_TRUE(former.open(QIODevice::ReadOnly));
    EXPECT_EQ(former.readAll(), former_text);

    // Without the former name, nothing of the old store is seen.
    EXPECT_EQ(platform::SettingsPreferences("rvx-tools", "Patternfeed").textValue("links/gpiHelp"), std::nullopt);
}

TEST(DisplayLink, TicksOnAnAbsoluteScheduleUntilStopped) {
    std::mutex mutex;
    std::vector<std::int64_t> ticks;
    int early = 0;
    // The callback shares the tick list and the early count with the test's thread, so both are
    // touched under the mutex.
    platform::DisplayLink link(100.0, [&](std::int64_t tick_time) {
        std::lock_guard lock(mutex);
        if (common::hostClock100ns() < tick_time) ++early;
        ticks.push_back(tick_time);
    });
    link.start();
    EXPECT_TRUE(link.isRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    link.stop();
    EXPECT_FALSE(link.isRunning());

    std::lock_guard lock(mutex);
    const auto count = ticks.size();
    // At 100 Hz, 300 ms has room for about 30 ticks. Asking for just 3 lets a heavily loaded
    // machine pass.
    ASSERT_GE(count, 3u);
    for (std::size_t i = 1; i < count; ++i) {
        const std::int64_t step = ticks[i] - ticks[i - 1];
        // Whole periods of 10 ms (100,000 in 100 ns units), give or take rounding.
        const double periods = step / 100000.0;
        // Skipped ticks are allowed: a step of 200,000 is 2.0 periods and passes, while 105,000 is
        // 1.05 and fails the check below. This lower bound catches a repeated tick, whose 0.0
        // periods would pass as a whole number.
        EXPECT_GE(periods, 0.99);
        EXPECT_NEAR(periods, std::round(periods), 0.01);
    }
    EXPECT_EQ(early, 0);  // never before its time
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks.size(), count);  // nothing after stop()
}

TEST(DisplayLink, ARateWithoutAScreenIsSixtyHertz) {
    EXPECT_DOUBLE_EQ(platform::displayRefreshRate(), 60.0);
    // A requested rate of 0 falls back to the display's rate, which is 60 here because no
    // application object exists to know a screen. The link is not started, so its callback can be
    // empty.
    platform::DisplayLink link(0.0, [](std::int64_t) {});
    EXPECT_DOUBLE_EQ(link.refreshRate(), 60.0);
}

TEST(DisplayLink, TheScreenRateIsUsedWhenThereIsOne) {
    // Must be set before the application is constructed, which is when Qt loads its platform
    // plugin. With "offscreen" no display server is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(g_argc, g_argv);
    const double rate = platform::displayRefreshRate();
    EXPECT_GE(rate, 1.0);
    EXPECT_LE(rate, 1000.0);
}

}  // namespace
