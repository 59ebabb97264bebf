// One test desktop per suite and a fresh capture over it per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "capture/screen_capture.h"
#include "capture/x11/x11_capture_backend.h"
#include "test_desktop.h"

namespace screenfeed::test {

// The pointer pictures as built; with `big_picture` false, without the big pointer's own picture.
inline PointerOverlay arrowPicture(bool big_picture = true) {
    const char* build = std::getenv("RVX_BUILD_DIR");
    const std::string folder = std::string(build ? build : ".") + "/resources/screenfeed/";
    PointerOverlay overlay = PointerOverlay::fromPngFile(folder + PointerOverlay::kResourceName).value_or(PointerOverlay());
    if (big_picture) {
        const auto big = PointerOverlay::fromPngFile(folder + PointerOverlay::kBigResourceName);
        if (!big || !overlay.setBigPicture(*big)) ADD_FAILURE() << "the big pointer picture was not built";
    }
    return overlay;
}

inline std::unique_ptr<ScreenCapture> captureOn(const TestDesktop& desktop, ScreenScale scale = {}) {
    std::string error;
    auto backend = createX11CaptureBackend(desktop.display(), std::move(scale), error);
    if (!backend) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return std::make_unique<ScreenCapture>(std::move(backend), arrowPicture());
}

// Tests on one desktop of the screen size `Desktop::kScreen`, shared by the suite's tests; each test
// gets a fresh capture and its windows closed after it.
template <typename Desktop>
class DesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop_ = new TestDesktop(Desktop::kScreen); }
    static void TearDownTestSuite() {
        delete desktop_;
        desktop_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(desktop_->ready()) << "no Xvfb with openbox";
        capture_ = captureOn(*desktop_);
        ASSERT_TRUE(capture_);
    }
    void TearDown() override {
        for (const xcb_window_t window : windows_) desktop_->closeWindow(window);
    }
    xcb_window_t openWindow(const WindowPlan& plan) {
        const xcb_window_t window = desktop_->openWindow(plan);
        EXPECT_NE(window, 0u) << plan.name;
        windows_.push_back(window);
        return window;
    }

    inline static TestDesktop* desktop_ = nullptr;
    std::unique_ptr<ScreenCapture> capture_;
    std::vector<xcb_window_t> windows_;
};

}  // namespace screenfeed::test
