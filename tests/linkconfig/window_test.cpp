// Linkconfig's window on a private X server: which page it opens, which navigation stays in it,
// and that closing it ends the program.
#include "linkconfig_process.h"
#include "page_server.h"
#include "virtual_display.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

class LinkconfigWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        // Stands in for the desktop's "open in the default browser": records what it was given.
        writeWholeFile(xdgOpen, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + openedList + "'\n");
        ::chmod(xdgOpen.c_str(), 0755);
    }

    LinkconfigOptions windowOn(int port) const {
        const char* path = std::getenv("PATH");
        return {.port = port,
                .window = true,
                .environment = {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb", "BROWSER=", "DEFAULT_BROWSER=",
                                "PATH=" + tools.path() + ":" + (path ? path : "/usr/bin:/bin")}};
    }

    bool browserWasAskedFor(const std::string& address) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (readWholeFile(openedList).find(address + "\n") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    VirtualDisplay display;
    TemporaryDirectory home;
    TemporaryDirectory tools;
    const std::string xdgOpen = tools.path() + "/xdg-open";
    const std::string openedList = tools.path() + "/opened";
};

}  // namespace

// The pages come from whatever holds the port, here a stand-in that leads the window from its start
// page to a second page on the port and then to an address elsewhere (loopback, another port).
TEST_F(LinkconfigWindow, OwnPagesStayInsideAndOtherAddressesGoToTheBrowser) {
    const std::string outside = "http://127.0.0.1:1/outside.html";
    PageServer pages(std::map<std::string, std::string>{
        {"/index.html", "<script>location.href = '/second.html';</script>"},
        {"/second.html", "<script>location.href = '" + outside + "';</script>"}});
    LinkconfigProcess linkconfig(home.path(), windowOn(pages.port()));
    EXPECT_TRUE(linkconfig.waitForOutput("prepareSocket failed"));
    EXPECT_TRUE(pages.waitForRequest("/index.html"));
    EXPECT_TRUE(pages.waitForRequest("/second.html")) << "a page on the port opens inside the window";
    EXPECT_TRUE(linkconfig.waitForOutput(outside + "\n")) << linkconfig.standardOutput();
    EXPECT_TRUE(browserWasAskedFor(outside));
    EXPECT_TRUE(linkconfig.running());
}

TEST_F(LinkconfigWindow, OpensTheSandboxPageWhenTheSettingsCannotBeKept) {
    const std::string fileAsHome = home.path() + "/plain-file";
    writeWholeFile(fileAsHome, "not a directory");
    PageServer pages(std::map<std::string, std::string>{{"/sandboxed.html", "<p>sandboxed</p>"}});
    LinkconfigProcess linkconfig(fileAsHome, windowOn(pages.port()));
    EXPECT_TRUE(pages.waitForRequest("/sandboxed.html"));
    for (const std::string& target : pages.requests()) EXPECT_NE(target, "/index.html");
}

TEST_F(LinkconfigWindow, ClosingTheWindowEndsTheProgram) {
    LinkconfigProcess linkconfig(home.path(), windowOn(0));
    ASSERT_TRUE(display.closeWindowTitled("Linkconfig", 60));
    EXPECT_EQ(linkconfig.waitForExit(60), 0);
}
