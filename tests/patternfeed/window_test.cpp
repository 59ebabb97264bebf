// Patternfeed's window on a private X server: the real program starts sending and ends with its
// window; in this process, pressing the window's controls changes what a receiver gets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/engine_settings.h"
#include "core/sender_engine.h"
#include "patternfeed_process.h"
#include "ui/AppDelegate.h"
#include "virtual_display.h"

namespace patternfeed_test {
namespace {

using patternfeed::AppDelegate;
using patternfeed::ViewController;

TEST(WindowProgram, SendsTheBarsAndEndsWithItsWindow) {
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    IsolatedRvxHome home;
    auto program = startPatternfeed(home, {}, {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb"});
    ASSERT_TRUE(program->waitForLine("RVXlib_send_create created", 60'000)) << program->output();
    const auto reception = receive(home, {});
    ASSERT_TRUE(reception) << program->output();
    EXPECT_EQ((*reception)["width"], 1920);
    EXPECT_EQ((*reception)["frame_format"], 0);
    EXPECT_EQ((*reception)["audio_channels"], 2);
    // The window is not printing readings: it shows them.
    EXPECT_EQ(program->output().find("Frame rate:"), std::string::npos);
    ASSERT_TRUE(display.closeWindowTitled("Patternfeed", 60));
    EXPECT_EQ(program->wait(60'000), 0) << program->output();
}

// The window in this process, on its own display and RVX home.
class PatternfeedWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
        for (const std::string& entry : home_.environment()) {
            const auto equals = entry.find('=');
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        setenv("DISPLAY", display_.name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Stands in for the desktop's "open in the default browser": records what it was given.
        std::ofstream(home_.file("xdg-open")) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened_ << "'\n";
        ::chmod(home_.file("xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        setenv("PATH", (home_.file("") + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        setenv("BROWSER", "", 1);
        beforeLaunch();

        application_ = std::make_unique<QApplication>(argc_, argv_);
        delegate_ = std::make_unique<AppDelegate>(patternfeed::StartupOptions{});
        delegate_->applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate_->mainWindow(), 60'000));
        controller_ = delegate_->mainWindow()->viewController();
        // The first reading shows that the bars are on their way.
        ASSERT_TRUE(spinUntil([this] { return controller_->frameRateDisplay->text().contains("FPS"); }));
    }

    void TearDown() override {
        if (delegate_) delegate_->mainWindow()->close();
        patternfeed::stopSenderThreads();
        delegate_.reset();
        application_.reset();
    }

    // What a test changes before the program starts.
    virtual void beforeLaunch() {}

    // Runs the window's events until `done`, for at most a minute.
    static bool spinUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QTest::qWait(50);
        }
        return true;
    }

    // Receives until `accept` holds for the reception (a restart may still be under way).
    std::optional<nlohmann::json> receiveUntil(const std::function<bool(const nlohmann::json&)>& accept,
                                               const std::vector<std::string>& arguments = {}) {
        std::optional<nlohmann::json> reception;
        for (int attempt = 0; attempt < 10; ++attempt) {
            QTest::qWait(200);
            reception = receive(home_, arguments, 2);
            if (reception && accept(*reception)) break;
        }
        return reception;
    }

    VirtualDisplay display_;
    IsolatedRvxHome home_;
    const std::string opened_ = home_.file("opened");
    int argc_ = 1;
    char program_name_[12] = "patternfeed";
    char* argv_[2] = {program_name_, nullptr};
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<AppDelegate> delegate_;
    ViewController* controller_ = nullptr;
};

TEST_F(PatternfeedWindow, TheRampButtonSendsTheRamp) {
    QTest::mouseClick(controller_->rampButton, Qt::LeftButton);
    const std::string frame_file = home_.file("frame.uyvy");
    const auto ramp = readFile(rvx::test::buildPath("resources/patternfeed/ramp.yuv"));
    ASSERT_EQ(ramp.size(), 1920u * 1080u * 2u);
    const auto reception = receiveUntil([&](const nlohmann::json&) { return readFile(frame_file) == ramp; },
                                        {"--save-frame", frame_file});
    ASSERT_TRUE(reception);
    EXPECT_TRUE(readFile(frame_file) == ramp) << "the received picture is not the ramp";
}

TEST_F(PatternfeedWindow, TheSizeAndFormatPopUpsChangeTheStream) {
    controller_->frameSizePop->setFocus();
    QTest::keyClick(controller_->frameSizePop, Qt::Key_Down);  // 1080 to 720 lines
    controller_->frameFormatPop->setFocus();
    QTest::keyClick(controller_->frameFormatPop, Qt::Key_Down);  // interlaced to progressive: a restart
    const auto reception = receiveUntil([](const nlohmann::json& r) { return r["height"] == 720 && r["frame_format"] == 1; });
    ASSERT_TRUE(reception);
    EXPECT_EQ((*reception)["width"], 1280);
    EXPECT_EQ((*reception)["height"], 720);
    EXPECT_EQ((*reception)["frame_format"], 1);
    EXPECT_NEAR((*reception)["aspect"].get<double>(), 16.0 / 9.0, 1e-4);
}

// Metadata goes out once, when the control is used: a receiver must be there to see it.
TEST_F(PatternfeedWindow, GpiDmxAndSampleControlsSendTheirTexts) {
    std::vector<std::string> probe_argv = {rvx::test::buildPath("bin/rvxprobe"), "recv", kSourceName, "--seconds", "30"};
    rvx::test::ChildProcess probe(probe_argv, home_.environment());
    ASSERT_TRUE(spinUntil([this] { return controller_->connectionsDisplay->text() == "1 connections"; }));

    QTest::mouseClick(controller_->gpi[2], Qt::LeftButton);  // GPI 3 on: bit 2
    controller_->dmx4->setFocus();
    QTest::keyClick(controller_->dmx4, Qt::Key_Space);
    controller_->miscMetadataSelector->setFocus();
    QTest::keyClick(controller_->miscMetadataSelector, Qt::Key_Down);  // item 1, then back to the title
    EXPECT_EQ(controller_->miscMetadataSelector->currentIndex(), 0);

    // The receiver prints what it got when its time is up.
    ASSERT_TRUE(probe.wait(120'000));
    std::optional<nlohmann::json> reception;
    std::istringstream lines(probe.output());
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("{")) reception = nlohmann::json::parse(line);
    ASSERT_TRUE(reception) << probe.output();
    const auto metadata = (*reception)["metadata"].get<std::vector<std::string>>();
    const std::vector<std::string> expected = {
        R"(<GPI_BIT bit="2">1</GPI_BIT>)",
        R"(<DMX universe="1" refresh="500" lifetime="-1">000000ff00</DMX>)",
        "<SRC_TECHNICAL_INFO><health><video>FROZEN</video></health></SRC_TECHNICAL_INFO>",
    };
    EXPECT_EQ(metadata, expected);
}

// A machine whose name leaves 35 bytes for the name suffix, and a suffix of 68 bytes.
class PatternfeedWindowWithALongName : public PatternfeedWindow {
protected:
    void beforeLaunch() override {
        std::ofstream(home_.file("home/.rvx/rvx-config.v1.json")) << R"({"rvx": {"machinename": ")" << machine_ << R"("}})";
        patternfeed::engineSettings().source_name_suffix = suffix_;
    }
    void TearDown() override {
        PatternfeedWindow::TearDown();
        patternfeed::engineSettings().source_name_suffix.clear();
    }

    const std::string machine_ = std::string(201, 'M');
    const std::string suffix_ = " Studio " + repeated("\xC3\xA9", 30);
};

TEST_F(PatternfeedWindowWithALongName, TheWindowSaysTheSuffixWasCut) {
    // 35 bytes would end inside an é: 34 are kept, and the receivers find the source by that name.
    const std::string kept = "Patternfeed Studio " + repeated("\xC3\xA9", 13);
    ASSERT_TRUE(spinUntil([this] { return controller_->sourceNameNotice->isVisible(); }));
    EXPECT_EQ(controller_->sourceNameNote->text().toStdString(),
              "The name suffix was cut from 68 to 34 bytes, as a source name may have at most 250 bytes.");
    EXPECT_EQ(controller_->sourceNameField->text().toStdString(), machine_ + " (" + kept + ")");
    // The name does not widen the window past the screen.
    EXPECT_LE(delegate_->mainWindow()->frameGeometry().width(), delegate_->mainWindow()->screen()->availableGeometry().width());
    EXPECT_EQ(delegate_->mainWindow()->windowTitle().toStdString(), kept);
    std::vector<std::string> probe_argv = {rvx::test::buildPath("bin/rvxprobe"), "recv", machine_ + " (" + kept + ")",
                                           "--seconds", "2"};
    rvx::test::ChildProcess probe(probe_argv, home_.environment());
    ASSERT_TRUE(probe.wait(120'000));
    std::optional<nlohmann::json> reception;
    std::istringstream lines(probe.output());
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("{")) reception = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(reception && !reception->is_discarded()) << probe.output();
    EXPECT_GT((*reception)["video_frames"].get<int>(), 0) << probe.output();
}

TEST_F(PatternfeedWindow, ANameAsAskedNeedsNoNotice) {
    ASSERT_TRUE(spinUntil([this] { return controller_->connectionsDisplay->text().contains("connections"); }));
    EXPECT_FALSE(controller_->sourceNameNotice->isVisible());
    EXPECT_EQ(delegate_->mainWindow()->windowTitle(), "Patternfeed");
}

TEST_F(PatternfeedWindow, AHelpButtonOpensItsPageInTheBrowser) {
    QToolButton* gpi_help = nullptr;
    for (QToolButton* button : controller_->findChildren<QToolButton*>())
        if (button->defaultAction() && button->defaultAction()->text() == "GPI over RVX") gpi_help = button;
    ASSERT_NE(gpi_help, nullptr);
    QTest::mouseClick(gpi_help, Qt::LeftButton);
    EXPECT_TRUE(spinUntil([this] {
        std::ifstream opened(opened_);
        std::string line;
        return std::getline(opened, line) && line == "https://www.example.org/rvx/docs/gpi";
    }));
}

}  // namespace
}  // namespace patternfeed_test
