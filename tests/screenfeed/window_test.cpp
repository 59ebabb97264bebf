// The window on a private X server over an engine of a prepared desktop: the controls start from
// the stored settings, pressing them changes the fields they own (and the controls they govern),
// the crop frame comes and goes with its box, and the settings are saved when the program ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include "platform/settings_preferences.h"
#include "capture/screen_scale.h"
#include "capture/x11/x11_capture_backend.h"
#include "coloured_windows.h"
#include "prepared_desktop.h"
#include "rvx_environment.h"
#include "ui/AppDelegate.h"
#include "ui/ViewController.h"
#include "virtual_display.h"

namespace screenfeed_test {
namespace {

using namespace screenfeed;

// The X server and the QApplication are shared by the whole suite, while the engine, store,
// delegate and window belong to one test. A test may call open(), close() and open() again to play
// a restart: rvx_ and desktop_ outlive close(), so the second window finds the same settings file
// and desktop.
class ScreenfeedWindow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = new VirtualDisplay;
        // The environment has to be set before the QApplication is built, because Qt picks its
        // platform plugin and connects to the display in that constructor.
        setenv("DISPLAY", display_->name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("RVX_AUDIO_BACKEND", "dummy", 1);
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // and not locals of this function.
        static int argc = 1;
        static char name[] = "screenfeed_window_tests";
        static char* argv[] = {name, nullptr};
        application_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        // The application is a client of the X server and has to go before it.
        delete application_;
        delete display_;
    }

    // A fatal failure in SetUp skips the test body, so no window is opened without a display.
    void SetUp() override { ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start"; }

    // A fresh engine, store and window, loaded as at start-up; over the X server itself when
    // `backend` is given, else over a prepared desktop.
    void open(std::unique_ptr<CaptureBackend> backend = {}) {
        if (!backend) backend = std::make_unique<PreparedDesktop>(1280, 1024, desktop_);
        // Work posted for this engine goes with it: what is still queued when it ends is dropped.
        engine_context_ = std::make_unique<QObject>();
        EngineServices services;
        // The call is queued on the context object, so the work runs from the event loop of that
        // object's thread and not inside the caller. The lambda holds a bare pointer, so the
        // context must outlive the engine, an order that close() and TearDown() keep.
        services.post_to_main = [context = engine_context_.get()](std::function<void()> work) {
            QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
        };
        services.post_to_main_later = [context = engine_context_.get()](int delay_ms, std::function<void()> work) {
            QTimer::singleShot(delay_ms, context, std::move(work));
        };
        engine_ = std::make_unique<ScreenfeedEngine>(std::move(backend), PointerOverlay{}, services);
        store_ = std::make_unique<platform::SettingsPreferences>(QString::fromStdString(rvx_.file("Screenfeed.conf")));
        delegate_ = std::make_unique<AppDelegate>(engine_->settings(), *store_);
        window_ = std::make_unique<ViewController>(*engine_, *store_);
        window_->awakeFromNib();
        window_->viewDidLoad();
        // A fatal assertion in a helper leaves the helper and not the test, so a test goes on
        // after a failed open().
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    // Ends the program as a user would: the delegate is told first, while engine, settings and
    // store still exist, and then the objects go, users before what they use. The pointers are
    // left null, so a later open() or TearDown() finds nothing to destroy twice.
    void close() {
        delegate_->applicationWillTerminate();
        window_.reset();
        delegate_.reset();
        engine_.reset();
        engine_context_.reset();
        store_.reset();
    }

    // Also cleans up after a test that stopped half-way. Unlike close() it does not announce the
    // end to the delegate. The engine is destroyed before the context that its posted work hangs
    // on.
    void TearDown() override {
        window_.reset();
        delegate_.reset();
        engine_.reset();
        engine_context_.reset();
    }

    // Looks a widget up by object name and type together; a name that belongs to another kind of
    // widget is not found. A miss is reported with the name before null is returned.
    template <typename Control>
    Control* control(const char* name) {
        auto* found = window_->findChild<Control*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user, so the signal is sent by hand. It goes out even when the index was already the current
    // one.
    void choose(const char* pop_up, int index) {
        QComboBox* box = control<QComboBox>(pop_up);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    ScreenSenderSettings& settings() { return engine_->settings(); }

    static VirtualDisplay* display_;
    static QApplication* application_;
    IsolatedRvx rvx_;
    std::shared_ptr<PreparedDesktop::Controls> desktop_ = std::make_shared<PreparedDesktop::Controls>();
    std::unique_ptr<QObject> engine_context_;
    std::unique_ptr<ScreenfeedEngine> engine_;
    std::unique_ptr<platform::SettingsPreferences> store_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<ViewController> window_;
};

VirtualDisplay* ScreenfeedWindow::display_ = nullptr;
QApplication* ScreenfeedWindow::application_ = nullptr;

TEST_F(ScreenfeedWindow, FirstStartShowsTheDefaults) {
    open();
    EXPECT_EQ(control<QComboBox>("theScreenChoice")->count(), 1);
    EXPECT_EQ(control<QComboBox>("theScreenChoice")->itemText(0), "Screen 1");
    EXPECT_TRUE(control<QRadioButton>("showScreen")->isChecked());
    // Index 3 is the last entry of the rate list, which goes with the default frame rate code 7
    // checked in the start-up option tests.
    EXPECT_EQ(control<QComboBox>("theFrameRateMode")->currentIndex(), 3);
    EXPECT_EQ(control<QComboBox>("outputMode")->currentIndex(), kOutputLive);
    EXPECT_EQ(control<QComboBox>("theScalingMode")->currentIndex(), 0);
    EXPECT_FALSE(control<QCheckBox>("showMouse")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("audioInputCheck")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("cropWindowCheck")->isChecked());
    EXPECT_FALSE(window_->cropFrame()->isVisible());
    // The dummy backend's input devices are offered.
    EXPECT_GT(control<QComboBox>("mInputDevices")->count(), 0);
    EXPECT_FALSE(window_->grab().isNull());
}

// The steps build on each other in one window, so their order matters: a later check may rely on a
// state that an earlier click left behind.
TEST_F(ScreenfeedWindow, ControlsChangeTheirFields) {
    open();
    // The screen button is checked at the start, so the test first moves away from it; clicking it
    // straight away would prove nothing.
    QTest::mouseClick(control<QRadioButton>("showApplication"), Qt::LeftButton);
    EXPECT_EQ(settings().screenOrAppMode, kCaptureApplication);
    QTest::mouseClick(control<QRadioButton>("showScreen"), Qt::LeftButton);
    EXPECT_EQ(settings().screenOrAppMode, kCaptureScreen);

    // The pointer is switched on before crop mode so that the fixed size chosen later has
    // something to clear.
    QTest::mouseClick(control<QCheckBox>("showMouse"), Qt::LeftButton);
    EXPECT_TRUE(settings().showMouse);
    QTest::mouseClick(control<QCheckBox>("cropWindowCheck"), Qt::LeftButton);
    EXPECT_TRUE(settings().cropWindow);
    EXPECT_TRUE(window_->cropFrame()->isVisible());
    EXPECT_FALSE(control<QCheckBox>("showMouse")->isEnabled()) << "no pointer in crop mode";

    // A fixed size switches crop mode and the pointer off.
    choose("theScalingMode", 1);
    EXPECT_EQ(settings().scalingMode, 1);
    EXPECT_FALSE(settings().cropWindow);
    EXPECT_FALSE(window_->cropFrame()->isVisible());
    EXPECT_FALSE(settings().showMouse);
    EXPECT_TRUE(control<QCheckBox>("showMouse")->isEnabled());

    choose("theFrameRateMode", 1);
    EXPECT_EQ(settings().theFrameRateMode, 1);
    EXPECT_EQ(settings().frameRateCode, 3);
    choose("outputMode", kOutputBlack);
    EXPECT_EQ(settings().outputLiveMode, kOutputBlack);
    // The mute box follows the output mode: locked for black, free again for hold.
    EXPECT_FALSE(control<QCheckBox>("muteCheck")->isEnabled());
    choose("outputMode", kOutputHold);
    EXPECT_EQ(settings().outputLiveMode, kOutputHold);
    EXPECT_TRUE(control<QCheckBox>("muteCheck")->isEnabled());
    QTest::mouseClick(control<QCheckBox>("muteCheck"), Qt::LeftButton);
    EXPECT_TRUE(settings().muteSound);
    // The setting alone is not enough; the click must also reach the audio of the running engine.
    EXPECT_TRUE(engine_->audio().muteSound());
    choose("theBackgroundStyle", 2);
    EXPECT_EQ(settings().backgroundMode, 2);

    // Audio on: the device controls are locked while it runs.
    QTest::mouseClick(control<QCheckBox>("audioInputCheck"), Qt::LeftButton);
    EXPECT_TRUE(settings().audioInput);
    EXPECT_FALSE(control<QComboBox>("mInputDevices")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>("allChannelsCheck")->isEnabled());
    // The channel count appears some time after the click. Work posted to the main thread waits in
    // the Qt queue, so the loop has to process events itself or the label would not change.
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return control<QLabel>("ChannelIndicator")->text() == "2";
    }, 30000)) << "the dummy device's stereo capture shows 2 channels";
    QTest::mouseClick(control<QCheckBox>("audioInputCheck"), Qt::LeftButton);
    EXPECT_TRUE(control<QComboBox>("mInputDevices")->isEnabled());
}

// cropBoxTop holds the bottom edge of the box, measured down from the top of the screen, while
// currentArea() gives the top edge. A box 720 high at y = 200 therefore has cropBoxTop 920 and
// area.y 200.
TEST_F(ScreenfeedWindow, TheCropFrameKeepsItsBoxAndResets) {
    open();
    QTest::mouseClick(control<QCheckBox>("cropWindowCheck"), Qt::LeftButton);
    cropWindow* frame = window_->cropFrame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    // The reset box is shown moved down until its frame is on the screen: its bottom edge at 730.
    EXPECT_EQ(settings().cropBoxTop, 720 + cropWindow::kFrameWidth);
    EXPECT_EQ(settings().cropBoxLeft, 100);
    // The window includes its border, so it is placed one frame width up and left of the wanted
    // area: with a width of 10 it goes to (290, 190) and the area starts at (300, 200).
    frame->move(300 - cropWindow::kFrameWidth, 200 - cropWindow::kFrameWidth);
    // A move comes back from the X server as an event, so the new box is in the settings after
    // events have been processed, not straight after move().
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return settings().cropBoxLeft == 300;
    }, 10000));
    EXPECT_EQ(settings().cropBoxTop, 200 + 720);
    const PointRect area = frame->currentArea();
    EXPECT_DOUBLE_EQ(area.x, 300);
    EXPECT_DOUBLE_EQ(area.y, 200);
    QTest::mouseClick(control<QPushButton>("resetCropButton"), Qt::LeftButton);
    EXPECT_EQ(settings().cropBoxWidth, 1280);
    EXPECT_EQ(settings().cropBoxLeft, 100);
}

// Each control is moved off its default before closing, so a second window that merely showed
// defaults would fail.
TEST_F(ScreenfeedWindow, SettingsComeBackAfterARestart) {
    open();
    QTest::mouseClick(control<QRadioButton>("showApplication"), Qt::LeftButton);
    choose("theFrameRateMode", 2);
    choose("outputMode", kOutputBlack);
    QTest::mouseClick(control<QCheckBox>("prescaleCheck"), Qt::LeftButton);
    close();

    open();
    EXPECT_TRUE(control<QRadioButton>("showApplication")->isChecked());
    EXPECT_EQ(control<QComboBox>("theFrameRateMode")->currentIndex(), 2);
    // The code has to come back in step with the index: entry 2 of the rate list goes with code 5.
    EXPECT_EQ(settings().frameRateCode, 5);
    EXPECT_TRUE(control<QCheckBox>("prescaleCheck")->isChecked());
    // Black is shown, and the mute box is off for it, but sending starts live.
    EXPECT_EQ(control<QComboBox>("outputMode")->currentIndex(), kOutputBlack);
    EXPECT_FALSE(control<QCheckBox>("muteCheck")->isEnabled());
    EXPECT_EQ(settings().outputLiveMode, kOutputLive);
}

// Over the real X server: the crop frame stands around the area on screen, and what is sent is
// the window under the area, never the frame.
TEST_F(ScreenfeedWindow, TheCropFrameIsNeverSent) {
    ColouredWindows windows(display_->name());
    // One plain green window covers the desktop, so a pixel of another colour in the sent area
    // must come from something lying above it.
    windows.add(0, 0, 1280, 1024, 0x00c000);
    std::string error;
    auto backend = createX11CaptureBackend(display_->name(), qtScreenScale, error);
    ASSERT_TRUE(backend) << error;
    Receiver receiver;
    ASSERT_TRUE(receiver.valid());
    open(std::move(backend));
    QTest::mouseClick(control<QCheckBox>("cropWindowCheck"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_->cropFrame()));
    // An area of 320 x 200 at (400, 300): its bottom edge 500 below the top.
    storeCropBox(settings(), CropBox{320, 200, 500, 400});
    // The box was written straight into the settings, past the controls, so the frame is loaded
    // again afterwards.
    window_->cropFrame()->windowDidLoad();

    bool checked = false;
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        receiver.takeVideoFrame([&](const RVXlib_video_frame_v2_t& frame) {
            // Frames sent before the new area took effect have another size and are passed over.
            if (frame.xres != 320 || frame.yres != 200) return;
            int red = 0, green = 0;
            for (int y = 0; y < frame.yres; ++y)
                for (int x = 0; x < frame.xres; ++x) {
                    // Rows are stepped by the stride, which may be wider than 4 bytes times the
                    // width. The bytes of a pixel are read as blue, green, red, so 0x00c000 shows
                    // up as p[1] == 0xc0.
                    const std::uint8_t* p = frame.p_data + y * frame.line_stride_in_bytes + 4 * x;
                    if (p[2] > 150 && p[1] < 100) ++red;
                    if (p[1] == 0xc0 && p[0] == 0 && p[2] == 0) ++green;
                }
            EXPECT_EQ(red, 0) << "the crop frame is in the picture";
            // All 64000 pixels must be exactly green before the wait ends. A frame that is not
            // fully green yet just leads to another try, while a single red pixel fails the test
            // at once.
            checked = green == 320 * 200;
        }, 10);
        // Each receive waits briefly, so the event loop keeps turning and the engine can go on
        // sending.
        return checked;
    }, 30000));
}

}  // namespace
}  // namespace screenfeed_test
