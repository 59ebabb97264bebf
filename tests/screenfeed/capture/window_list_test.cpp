// The application list and the desktop spaces on a real X server with a window manager: which
// windows are offered, under which application, and what the active desktop says.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "capture_fixture.h"

namespace screenfeed::test {
namespace {

// The window manager acts on requests in its own time.
bool eventually(const std::function<bool()>& condition) {
    // The condition is tested before the clock, so one that already holds returns at once without
    // sleeping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct ListDesktop {
    static constexpr const char* kScreen = "1920x1200x24";
};

// Keeps the owner processes for the length of a test. TearDown closes the windows before owners_
// is destroyed, so an owner that a test does not end itself outlives its windows.
class WindowListTest : public DesktopTest<ListDesktop> {
protected:
    // The reference stays valid when more owners are added, because the vector moves only the
    // pointers and not the processes.
    rvx::test::ChildProcess& owner() {
        owners_.push_back(desktop_->startOwnerProcess());
        return *owners_.back();
    }
    xcb_window_t open(const WindowPlan& plan) { return openWindow(plan); }
    // The result points into `list`, so it may be kept only while that list lives. Calls on a
    // freshly built list may therefore do no more than test it for null.
    const ApplicationEntry* find(const std::vector<ApplicationEntry>& list, const std::string& name) {
        const auto it = std::find_if(list.begin(), list.end(), [&](const ApplicationEntry& a) { return a.name == name; });
        return it == list.end() ? nullptr : &*it;
    }

    std::vector<std::unique_ptr<rvx::test::ChildProcess>> owners_;
};

TEST_F(WindowListTest, OffersOnlyChoosableWindowsGroupedByApplication) {
    const int editor = owner().pid();
    // A height of 30 is the smallest that is offered, so this window and the 29 tall one below sit
    // on either side of the limit.
    const xcb_window_t back = open({.x = 10, .y = 10, .height = 30, .application = "Editor", .name = "30 tall", .pid = editor});
    const xcb_window_t front = open({.x = 300, .y = 10, .application = "Editor", .name = "front", .pid = editor});
    open({.x = 600, .y = 10, .height = 29, .application = "Editor", .name = "29 tall", .pid = editor});
    // An application whose only window is too short must disappear from the list altogether, not
    // appear with no windows.
    open({.x = 10, .y = 300, .height = 29, .application = "Sliver", .name = "only short", .pid = owner().pid()});
    open({.x = 300, .y = 300, .application = "Sunk", .name = "kept below", .pid = owner().pid(), .below = true});
    const xcb_window_t floating =
        open({.x = 600, .y = 300, .application = "Floater", .name = "kept above", .pid = owner().pid(), .above = true});
    // The plan leaves pid at 0, so the window carries no _NET_WM_PID and cannot be tied to a
    // process.
    open({.x = 900, .y = 300, .application = "Nameless pid", .name = "no pid"});
    open({.x = 10, .y = 600, .application = "screenfeed", .name = "own by name", .pid = owner().pid()});
    open({.x = 300, .y = 600, .application = "Itself", .name = "own by pid", .pid = int(::getpid())});
    rvx::test::ChildProcess& dead = owner();
    open({.x = 600, .y = 600, .application = "Ghost", .name = "owner ended", .pid = dead.pid()});
    // The owner has to be gone before the list is built. Its window remains on the desktop,
    // because it was created over the test's connection and not by that process.
    dead.signal(SIGKILL);
    dead.wait(5'000);
    // This process is started first but its window is opened last and so lies on top. That
    // separates stacking order from starting order: the entry must take the pid of the front
    // window.
    const int first_twin = owner().pid();
    open({.x = 900, .y = 600, .application = "Twin", .name = "second twin", .pid = owner().pid()});
    const xcb_window_t twin = open({.x = 1200, .y = 600, .application = "Twin", .name = "first twin", .pid = first_twin});

    const std::vector<ApplicationEntry> list = capture_->buildApplicationList();
    const ApplicationEntry* entry = find(list, "Editor");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->pid, editor);
    ASSERT_EQ(entry->windows.size(), 2u) << "the 29-point window is left out";
    EXPECT_EQ(entry->windows[0].windowNumber, front) << "front to back";
    EXPECT_EQ(entry->windows[0].name, "front");
    EXPECT_EQ(entry->windows[1].windowNumber, back);
    EXPECT_EQ(entry->windows[1].bounds.x, 10);
    EXPECT_EQ(entry->windows[1].bounds.y, 10);
    EXPECT_EQ(entry->windows[1].bounds.width, 200);
    EXPECT_EQ(entry->windows[1].bounds.height, 30);

    const ApplicationEntry* above = find(list, "Floater");
    ASSERT_TRUE(above);
    EXPECT_EQ(above->windows.at(0).windowNumber, floating);
    // Windows kept above the others are reported with layer 3.
    EXPECT_EQ(above->windows.at(0).layer, 3);

    for (const char* missing : {"Sliver", "Sunk", "Nameless pid", "screenfeed", "Itself", "Ghost"})
        EXPECT_FALSE(find(list, missing)) << missing;

    const ApplicationEntry* twins = find(list, "Twin");
    ASSERT_TRUE(twins);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const ApplicationEntry& a) { return a.name == "Twin"; }), 1);
    EXPECT_EQ(twins->pid, first_twin) << "the first process found, front to back";
    // Windows of the same application name are not merged across processes: the one belonging to
    // the other pid is left out.
    ASSERT_EQ(twins->windows.size(), 1u);
    EXPECT_EQ(twins->windows[0].windowNumber, twin);
}

TEST_F(WindowListTest, RestartedApplicationIsFoundAgainByName) {
    rvx::test::ChildProcess& first = owner();
    const xcb_window_t before = open({.x = 100, .y = 100, .application = "Phoenix", .name = "first life", .pid = first.pid()});
    ASSERT_TRUE(find(capture_->buildApplicationList(), "Phoenix"));
    desktop_->closeWindow(before);
    // The window is closed already, so it is taken off the list that TearDown goes through.
    windows_.erase(std::find(windows_.begin(), windows_.end(), before));
    first.signal(SIGKILL);
    first.wait(5'000);
    EXPECT_FALSE(find(capture_->buildApplicationList(), "Phoenix"));

    // The new process has a different pid, so only the name links the two lives of the
    // application.
    const int second = owner().pid();
    const xcb_window_t after = open({.x = 100, .y = 100, .application = "Phoenix", .name = "second life", .pid = second});
    const std::vector<ApplicationEntry> list = capture_->buildApplicationList();
    const ApplicationEntry* entry = find(list, "Phoenix");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->pid, second);
    EXPECT_EQ(entry->windows.at(0).windowNumber, after);
}

TEST_F(WindowListTest, ActiveDesktopFollowsTheWindowManager) {
    // This window carries the test's own pid, so it never shows in the application list; it serves
    // only to tell which desktop the program is on.
    const xcb_window_t own = open({.x = 100, .y = 100, .application = "Itself", .name = "own", .pid = int(::getpid())});
    const xcb_window_t other = open({.x = 400, .y = 100, .application = "Elsewhere", .pid = owner().pid()});
    capture_->setOwnWindows({own});
    // Shared with the callback: the watcher thread runs until capture_ goes, after this body's
    // locals, and a desktop change it reads late must not land on a stack that has moved on.
    const auto changes = std::make_shared<std::atomic<int>>(0);
    capture_->watchActiveSpace([changes] { ++*changes; });
    EXPECT_TRUE(capture_->ownWindowsOnActiveSpace());

    // Desktop 0 is the one shown, so moving the window to desktop 1 hides it and its application
    // has to leave the list.
    desktop_->moveToDesktop(other, 1);
    EXPECT_TRUE(eventually([&] { return !find(capture_->buildApplicationList(), "Elsewhere"); }))
        << "its desktop is not shown";

    ASSERT_TRUE(desktop_->switchToDesktop(1));
    // The count is raised on the watcher's thread some time after the switch, hence the atomic and
    // the polling.
    EXPECT_TRUE(eventually([&] { return *changes > 0; })) << "the watcher saw the change";
    EXPECT_FALSE(capture_->ownWindowsOnActiveSpace()) << "the program's window stayed on desktop 0";
    // The window manager maps the desktop's windows after announcing it.
    EXPECT_TRUE(eventually([&] { return find(capture_->buildApplicationList(), "Elsewhere") != nullptr; }));

    desktop_->moveToDesktop(own, 0xffffffff);
    // No polling is needed, since moveToDesktop has already waited for the window's desktop
    // property to hold the new value.
    EXPECT_TRUE(capture_->ownWindowsOnActiveSpace()) << "on every desktop";
    // The desktop is shared by the whole suite, so the following test has to find desktop 0 shown
    // again.
    ASSERT_TRUE(desktop_->switchToDesktop(0));
}

}  // namespace
}  // namespace screenfeed::test
