// The main window's controls driven offscreen: the source filter and its button, the 16:9 window
// rule, the preferences window's Done, the metadata viewer's lines, copying the source's command
// and full screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <cstdlib>

#include "common/clock.h"
#include "core/Monitor.h"
#include "core/level_meters.h"
#include "core/metadata_text.h"
#include "core/monitor_settings.h"
#include "ui/MeterBank.h"
#include "ui/PreviewView.h"
#include "ui/SignalOverlay.h"
#include "ui/ViewController.h"
#include "ui/metadataView.h"
#include "ui/monitorPrefsWindow.h"
#include "window_fixture.h"

namespace {

using namespace feedviewer;

// Drives a real ViewController offscreen and checks what a user would see: widget states, menu
// entries, grabbed pixels and settings. The tests change the fixture's monitor or trigger actions,
// then wait with spinUntil, since frames and source lists arrive while the event loop runs. Tests
// that receive start a test source under its own channel, open it by its rvx name and keep the
// returned handle, because dropping it stops the sender. Settings that affect opening are set on
// the monitor before openWindow or before the stream is opened.
QAction* menuAction(const ViewController& window, const QString& text) {
    // The search goes down into the submenus, and the text must match exactly, the ellipsis in
    // "Preferences…" included.
    for (QAction* action : window.menuBar()->findChildren<QAction*>())
        if (action->text() == text) return action;
    return nullptr;
}

// A 16:9 picture in a 16:9 view fills it, give or take the rounding of one pixel.
bool fillsTheView(const PreviewView& view) {
    // The one pixel allows for a view whose height is not an exact 9/16 of its width: a 960 x 541
    // view holds a 960 x 540 picture.
    const QRect area = view.pictureArea();
    return std::abs(area.width() - view.width()) <= 1 && std::abs(area.height() - view.height()) <= 1 &&
           std::abs(area.x()) <= 1 && std::abs(area.y()) <= 1;
}


// Adds window opening and widget lookup to the offscreen fixture, whose monitor and store outlive
// the windows the tests open on them.
class WindowControls : public OffscreenWindowTest {
protected:
    // Loads the controls before showing the window and then runs the pending events, so that a
    // test starts with a window already laid out. The caller owns the window, which closes when
    // the pointer goes out of scope.
    std::unique_ptr<ViewController> openWindow() {
        auto controller = std::make_unique<ViewController>(monitor, *store, QString());
        controller->viewDidLoad();
        controller->show();
        QApplication::processEvents();
        return controller;
    }

    // Looks a widget up by object name and type at any depth. It gives null when either differs,
    // so a renamed control shows up as a null pointer in the tests.
    template <typename T>
    static T* child(QObject* parent, const char* name) {
        return parent->findChild<T*>(name);
    }

};

TEST_F(WindowControls, AStoredFilterPaintsSrcRedAtStartUp) {
    // Set before the window exists, because the test is about what opening does with a stored
    // filter.
    monitor.settings.theRVXSourceListFilter = "cam";
    auto window = openWindow();
    EXPECT_NE(child<QPushButton>(window.get(), "srcFilterButton")->styleSheet().indexOf("red"), -1);
}

TEST_F(WindowControls, TheFilterNarrowsTheMenuAndClearingShowsEverySourceAgain) {
    auto window = openWindow();
    auto* button = child<QPushButton>(window.get(), "srcFilterButton");
    EXPECT_EQ(button->styleSheet().indexOf("red"), -1);
    monitor.selection.replaceList(
        {{"STUDIO (Camera 2)", "10.0.0.2"}, {"CAMERA-3 (Out)", "10.0.0.3"}, {"STUDIO (Program)", "10.0.0.2"}});
    auto* menu = child<QComboBox>(window.get(), "theSourceMenu");
    // 1000 is the code that confirms the sheet. "cam" matches "Camera 2" as well as "CAMERA-3", so
    // case does not count, and the program output drops out.
    window->filterDidEnd(1000, "cam");
    EXPECT_EQ(menu->count(), 2);
    EXPECT_EQ(menu->itemText(1), "CAMERA-3 (Out) (10.0.0.3)");
    EXPECT_EQ(menu->itemData(1).toInt(), 1);
    EXPECT_NE(button->styleSheet().indexOf("red"), -1);
    EXPECT_EQ(monitor.settings.theRVXSourceListFilter, "cam");
    // 1001 clears the filter whatever text comes with it, so "ignored" must not end up in the
    // settings.
    window->filterDidEnd(1001, "ignored");
    EXPECT_EQ(menu->count(), 3);
    EXPECT_NE(button->styleSheet().indexOf("black"), -1);
    EXPECT_EQ(monitor.settings.theRVXSourceListFilter, "");
}

TEST_F(WindowControls, TheWindowKeepsA16By9PictureWhenItIsWidened) {
    auto window = openWindow();
    // The width leads: 1280 x 9 / 16 = 720, so the height of 500 asked for here has to give way.
    window->resize(1280, 500);
    // The correction is itself a resize made in response to the first, so a second round of events
    // is allowed for it.
    QApplication::processEvents();
    QApplication::processEvents();
    auto* picture = child<QWidget>(window.get(), "theImage");
    EXPECT_EQ(picture->width(), 1280);
    EXPECT_EQ(picture->height(), 720);
}

TEST_F(WindowControls, DoneInThePreferencesSavesTallyAndCameraSettingsAtOnce) {
    auto window = openWindow();
    // Both settings are changed through the window before the preferences open, so Done has
    // something new to save.
    window->tallyProgramSwitch();
    window->flipXSwitch();
    auto* preferences = window->findChild<monitorPrefsWindow*>("monitorPrefsWindow");
    ASSERT_NE(preferences, nullptr);
    QAction* open = menuAction(*window, "Preferences…");
    ASSERT_NE(open, nullptr);
    open->trigger();
    EXPECT_TRUE(preferences->isVisible());
    preferences->userPressedDone();
    EXPECT_FALSE(preferences->isVisible());
    // A second reader on the same file: the values must have reached the disk, not just the
    // running monitor.
    platform::SettingsPreferences reread(QString::fromStdString(folders.root() + "/fv.conf"));
    EXPECT_EQ(reread.intValue("tallyProgram"), 1);
    EXPECT_EQ(reread.intValue("ptzFlipX"), 1);
    // Not switched in this test, and still on after the save.
    EXPECT_EQ(reread.intValue("tallyPreview"), 1);
}

TEST_F(WindowControls, MetadataViewerLinesAreCutAndEndWithANewline) {
    EXPECT_EQ(metadataViewerLine("<a/>"), "<a/>\n");
    const std::string longText(5000, 'x');
    // 4102 characters are kept and the newline comes on top, so the longest line has 4103.
    EXPECT_EQ(metadataViewerLine(longText), std::string(4102, 'x') + "\n");
    auto window = openWindow();
    window->metadataWindow()->appendToMyTextView(QString::fromStdString(metadataViewerLine("<one/>")));
    window->metadataWindow()->appendToMyTextView(QString::fromStdString(metadataViewerLine("<two/>")));
    // The viewer adds no line breaks of its own; the newline from metadataViewerLine is the one
    // between entries.
    EXPECT_EQ(window->metadataWindow()->text(), "<one/>\n<two/>\n");
    window->metadataWindow()->clearMyTextView();
    EXPECT_EQ(window->metadataWindow()->text(), "");
}

// The "Copy URL for Stream" command puts the received source's command on the clipboard as plain
// text, its name percent-encoded as in a URL's host part; with nothing received it copies nothing.
TEST_F(WindowControls, CopyURLPutsTheReceivedSourcesCommandOnTheClipboard) {
    // The space in the name is there to be encoded.
    const std::string channel = uniqueChannel("Copy Me");
    auto source = startTestSource(folders, channel, {"--size", "320x180", "--rate", "25/1"});
    auto window = openWindow();
    QClipboard* clipboard = QApplication::clipboard();
    // A marker, so that a copy with nothing received can be told from one that clears the
    // clipboard.
    clipboard->setText("left alone");
    QAction* copy = menuAction(*window, "Copy URL for Stream");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->shortcut(), QKeySequence("Ctrl+Shift+C"));
    copy->trigger();
    EXPECT_EQ(clipboard->text(), "left alone");

    window->attemptToOpenRVXStream(QString::fromStdString("rvx://name=" + localSourceName(channel)));
    ASSERT_TRUE(spinUntil([this] { return monitor.session.currentReceiver.load() != nullptr; }));
    copy->trigger();
    // Spaces turn into %20 while the parentheses stay. The process id is the part of the channel
    // name that keeps parallel runs apart.
    EXPECT_EQ(clipboard->text().toStdString(),
              "rvx://name=" + hostName() + "%20(Copy%20Me-" + std::to_string(::getpid()) + ")");
    // Plain text must be the one format offered, with no rich text or URL list beside it.
    EXPECT_EQ(clipboard->mimeData()->formats(), QStringList{"text/plain"});
}

// Full screen (F11) leaves only the picture: no menu bar, no control panel, no drawer, the picture
// fitted to the screen. Escape brings the window back with its controls, the web page button
// included because the source gave an address.
TEST_F(WindowControls, FullScreenShowsOnlyThePictureAndEscapeBringsTheWindowBack) {
    const std::string channel = uniqueChannel("Full");
    // The address in the capabilities is what makes the web page button appear. The page itself is
    // not opened here.
    auto source = startTestSource(folders, channel,
                                  {"--size", "320x180", "--rate", "25/1", "--capabilities",
                                   "<rvx_capabilities web_control=\"http://127.0.0.1:1/\"/>"});
    auto window = openWindow();
    auto* picture = child<PreviewView>(window.get(), "theImage");
    auto* panel = child<QWidget>(window.get(), "controlPanelView");
    auto* webButton = child<QWidget>(window.get(), "rvxWebInterface");
    auto* drawer = child<QWidget>(window.get(), "leftDrawer");
    window->attemptToOpenRVXStream(QString::fromStdString("rvx://name=" + localSourceName(channel)));
    // The button shows that the source's capabilities have arrived, and the filled view that the
    // layout has settled.
    ASSERT_TRUE(spinUntil([&] { return webButton->isVisible() && fillsTheView(*picture); }));
    // Opened first, so that full screen has a drawer to hide.
    menuAction(*window, "Stream Drawer")->trigger();
    ASSERT_TRUE(drawer->isVisible());

    // F11, whatever the desktop: the key a user tries first.
    window->activateWindow();
    // Qt gives shortcuts to the active window, so a key sent earlier could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F11);
    const QRect screen = window->screen()->geometry();
    ASSERT_TRUE(spinUntil([&] { return window->isFullScreen() && picture->size() == screen.size(); }));
    EXPECT_FALSE(window->menuBar()->isVisible());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(webButton->isVisible());
    EXPECT_FALSE(drawer->isVisible());
    // The 16:9 picture across the screen's width, centred from top to bottom.
    const int height = screen.width() * 9 / 16;
    // On a 1920 x 1200 screen the picture is 1080 high and starts at (1200 - 1080) / 2 = 60. The
    // formula expects a screen at least as tall as 16:9.
    EXPECT_TRUE(spinUntil([&] {
        return picture->pictureArea() == QRect(0, (screen.height() - height) / 2, screen.width(), height);
    })) << picture->pictureArea().x() << "," << picture->pictureArea().y() << " " << picture->pictureArea().width()
        << "x" << picture->pictureArea().height();

    // A real key press goes to the widget with the focus. The window stands in when nothing has
    // it.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : window.get(), Qt::Key_Escape);
    // Back in the window, which the window system sizes again: the 16:9 rule holds once more.
    ASSERT_TRUE(spinUntil([&] {
        // Adding 8 before dividing by 16 rounds to the nearest pixel: a width of 961 gives 541,
        // where plain division would give 540.
        return !window->isFullScreen() && picture->height() == (picture->width() * 9 + 8) / 16;
    })) << picture->width() << "x" << picture->height();
    EXPECT_TRUE(window->menuBar()->isVisible());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(webButton->isVisible());
    EXPECT_TRUE(spinUntil([&] { return fillsTheView(*picture); }));
}

// The picture's own colours as drawn: the view grabbed as a screenshot of the window would.
QImage grabPicture(PreviewView& view) { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The 75% bars of the test source, left to right, each sampled at its centre on the middle row.
void expectBars(PreviewView& view, const std::string& path) {
    // 0xBF is 191, 75% of 255 rounded down.
    const std::uint32_t kBars[7] = {0xBFBFBF, 0xBFBF00, 0x00BFBF, 0x00BF00, 0xBF00BF, 0xBF0000, 0x0000BF};
    // View coordinates are used directly as image coordinates below, which needs a device pixel
    // ratio of 1.
    const QImage image = grabPicture(view);
    const QRect area = view.pictureArea();
    for (int bar = 0; bar < 7; ++bar) {
        // Seven bars make fourteen halves, and the odd ones are the centres: in a picture 960
        // wide, bar 0 is read at 68 and bar 6 at 891.
        const int x = area.x() + (2 * bar + 1) * area.width() / 14;
        const QRgb pixel = image.pixel(x, area.y() + area.height() / 3);  // above the moving box
        const int expected[3] = {static_cast<int>(kBars[bar] >> 16 & 0xFF), static_cast<int>(kBars[bar] >> 8 & 0xFF),
                                 static_cast<int>(kBars[bar] & 0xFF)};
        const int seen[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(seen[c], expected[c], 4) << path << ", bar " << bar << ", channel " << c << ": "
                                                 << std::hex << pixel;
    }
}

// Each way a picture arrives is shown in the source's matrix: 75% bars read 191 or 0 per channel.
TEST_F(WindowControls, BarsShowInTheirColoursThroughEveryPath) {
    // The last two columns go into the reception settings, the arguments to the sender, so one
    // loop covers the pixel formats, field delivery, the low bandwidth stream and a second size.
    const struct {
        const char* name;
        std::vector<std::string> source;
        int lowBandwidth, fields;
    } paths[] = {
        {"UYVY frames", {"--size", "1920x1080", "--fourcc", "UYVY"}, 0, 0},
        {"P216 frames", {"--size", "1920x1080", "--fourcc", "P216"}, 0, 0},
        {"fields", {"--size", "1920x1080", "--fourcc", "UYVY", "--fields"}, 0, 1},
        {"low bandwidth", {"--size", "1920x1080", "--fourcc", "UYVY"}, 1, 0},
        {"720p", {"--size", "1280x720", "--fourcc", "UYVY"}, 0, 0},
    };
    auto window = openWindow();
    auto* picture = child<PreviewView>(window.get(), "theImage");
    int run = 0;
    for (const auto& path : paths) {
        // The run number keeps the names of the five sources apart within this one test.
        const std::string channel = uniqueChannel("Bars") + "-" + std::to_string(run++);
        std::vector<std::string> arguments = path.source;
        arguments.insert(arguments.end(), {"--rate", "25/1"});
        // Lives for one round of the loop; the sender is gone before the next path starts its own.
        auto source = startTestSource(folders, channel, arguments);
        // Set before the stream is opened, so that the new reception starts with them.
        monitor.reception.lowBandwidthOn = path.lowBandwidth;
        monitor.reception.fieldsEnabled = path.fields;
        ASSERT_TRUE(spinUntil([&] { return findSourceIndex(monitor.selection.list(), localSourceName(channel)) >= 0; }));
        // Starts the count afresh, since frames of the previous path were added to it. Late ones
        // may still come in, which is why the wait below also looks at the source's name.
        monitor.display.framesCached = 0;
        window->attemptToOpenRVXStream(QString::fromStdString("rvx://name=" + localSourceName(channel)));
        ASSERT_TRUE(spinUntil([&] {
            return monitor.display.framesCached > 5 && monitor.selection.currentSourceName() == localSourceName(channel);
        })) << path.name;
        // The result is not checked: a few more frames let the display catch up, but the six
        // already seen are enough to go on.
        spinUntil([&] { return monitor.display.framesCached > 10; });
        expectBars(*picture, path.name);
    }
}

TEST_F(WindowControls, ALostSourceSaysNoSignalOverItsLastFrameAndClearsWhenItComesBack) {
    auto window = openWindow();
    auto* overlay = child<SignalOverlay>(window.get(), "signalOverlay");
    auto* rate = child<QLabel>(window.get(), "frameRateIndicator");
    EXPECT_EQ(overlay->state(), SignalOverlay::State::NoSource);  // it says how to choose one
    // Turns on the indicator whose text the waits below read.
    window->enableFrameRate();
    const std::string channel = uniqueChannel("Lost");
    const std::vector<std::string> arguments = {"--size", "640x360", "--rate", "25/1"};
    auto source = startTestSource(folders, channel, arguments);
    window->attemptToOpenRVXStream(QString::fromStdString("rvx://name=" + localSourceName(channel)));
    ASSERT_TRUE(spinUntil([&] {
        return overlay->state() == SignalOverlay::State::Picture && rate->text().startsWith("25 fps");
    })) << rate->text().toStdString();
    // Taken while the source is alive, as the brightness to compare the dimmed frame with.
    const QImage live = grabPicture(*child<PreviewView>(window.get(), "theImage"));

    source.reset();  // the sender is killed
    ASSERT_TRUE(spinUntil([&] { return overlay->state() == SignalOverlay::State::NoSignal; }));
    // The overlay keeps naming the lost source, so the user knows which one is being waited for.
    EXPECT_EQ(overlay->sourceName().toStdString(), localSourceName(channel));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(rate->text().startsWith("0 fps")) << rate->text().toStdString();
    // The last frame stays under the words, dimmed.
    const QImage lost = window->grab().toImage();
    // The same point of the picture in window coordinates. The whole window is grabbed this time,
    // so that the overlay drawn over the picture counts.
    const QPoint corner = child<PreviewView>(window.get(), "theImage")->mapTo(window.get(), QPoint(20, 20));
    EXPECT_LT(qGray(lost.pixel(corner)), qGray(live.pixel(20, 20)));
    // Above zero, so a picture blanked to black would not pass as dimmed.
    EXPECT_GT(qGray(lost.pixel(corner)), 0);

    // Same channel and arguments, hence the same source name. The stream is not opened again: the
    // window has to pick it up by itself.
    source = startTestSource(folders, channel, arguments);
    EXPECT_TRUE(spinUntil([&] {
        return overlay->state() == SignalOverlay::State::Picture && !overlay->isVisible() &&
               rate->text().startsWith("25 fps");
    })) << rate->text().toStdString();
}

TEST_F(WindowControls, AMinus20DbfsToneReadsAtTheMinus20Mark) {
    const std::string channel = uniqueChannel("Tone");
    auto source = startTestSource(folders, channel, {"--size", "320x180", "--rate", "25/1"});
    auto window = openWindow();
    auto* meters = child<MeterBank>(window.get(), "meterBank");
    window->attemptToOpenRVXStream(QString::fromStdString("rvx://name=" + localSourceName(channel)));
    // Both channels are waited for, as the meters stay at zero until sound has been received.
    ASSERT_TRUE(spinUntil([&] { return meters->meter(0).level() > 0.0f && meters->meter(1).level() > 0.0f; }));
    for (int i = 0; i < 2; ++i) {
        // Within a decibel: a reading covers the samples played since the last, which may miss
        // the crest of a cycle.
        EXPECT_NEAR(levelToDbfs(meters->meter(i).level()), -20.0, 1.0) << "meter " << i + 1;
        // The scale is checked apart from the level: the reading must land within 4 pixels of
        // where the -20 mark is drawn.
        EXPECT_NEAR(meters->xOf(levelToDbfs(meters->meter(i).level())), meters->xOf(-20.0), 4) << "meter " << i + 1;
        EXPECT_FALSE(meters->meter(i).clipped(common::wallClockMs()));
    }
    EXPECT_EQ(meters->meter(2).level(), 0.0f);  // a stereo source lights two meters
    // The bar is lit up to the mark and no further.
    const QImage image = meters->grab().toImage();
    const QRect bar = meters->barRect(0);
    // Through the middle of the first bar. At -30 the pixel must be bright green, lit, and at -10
    // dark, unlit.
    const int y = bar.center().y();
    EXPECT_EQ(QColor(image.pixel(meters->xOf(-30.0), y)).green() > 150, true);
    EXPECT_EQ(QColor(image.pixel(meters->xOf(-10.0), y)).green() < 100, true);
}

TEST_F(WindowControls, ReturnConfirmsTheFilterWhichIsKeptOnOneLineWithoutSurroundingSpaces) {
    auto window = openWindow();
    monitor.selection.replaceList({{"STUDIO (Camera 2)", "10.0.0.2"}, {"STUDIO (Program)", "10.0.0.2"}});
    // Typed into the sheet's field once it is up; Escape there would end it unconfirmed.
    QTimer typing;
    // userSelectedSourceFilter does not return until its sheet is closed, so the typing has to
    // come from a timer that runs inside the sheet's event loop. A tick that finds no field yet
    // returns and leaves it to the next one.
    QObject::connect(&typing, &QTimer::timeout, [&typing] {
        QWidget* sheet = QApplication::activeModalWidget();
        auto* field = sheet != nullptr ? sheet->findChild<QWidget*>("sheetText") : nullptr;
        if (field == nullptr) return;
        // Stopped before typing, so that no later tick enters the text a second time.
        typing.stop();
        QTest::keyClicks(field, "  cam ");
        QTest::keyClick(field, Qt::Key_Return);
    });
    typing.start(20);
    window->userSelectedSourceFilter();
    EXPECT_EQ(monitor.settings.theRVXSourceListFilter, "cam");
    // Of the two sources, "Camera 2" alone matches. With the spaces kept in the filter, "(Camera
    // 2)" would not have matched either.
    EXPECT_EQ(child<QComboBox>(window.get(), "theSourceMenu")->count(), 1);
}

TEST_F(WindowControls, TheWindowKeepsItsSizeWhenTheDrawerOpensAndCloses) {
    auto window = openWindow();
    // Lets the opening size settle first; measured too early, a late layout would look like a
    // change made by the drawer.
    spinUntil([&] { return window->width() == 960; });
    const QSize before = window->size();
    QAction* drawer = menuAction(*window, "Stream Drawer");
    drawer->trigger();
    spinUntil([&] { return child<QWidget>(window.get(), "leftDrawer")->isVisible(); });
    QApplication::processEvents();
    EXPECT_EQ(window->size(), before);
    drawer->trigger();
    QApplication::processEvents();
    EXPECT_EQ(window->size(), before);
}

TEST_F(WindowControls, TheDeviceWebPageCanBeOpenedOnlyWhenTheSourceOffersOne) {
    auto window = openWindow();
    QAction* open = menuAction(*window, "Open Device Web Page");
    ASSERT_NE(open, nullptr);
    // With nothing received there is no page to open, so the entry starts out disabled.
    EXPECT_FALSE(open->isEnabled());
    const std::string plain = uniqueChannel("Plain"), offering = uniqueChannel("Offering");
    auto withoutPage = startTestSource(folders, plain, {"--size", "320x180", "--rate", "25/1"});
    auto withPage = startTestSource(folders, offering,
                                    {"--size", "320x180", "--rate", "25/1", "--capabilities",
                                     "<rvx_capabilities web_control=\"http://127.0.0.1:1/\"/>"});
    // Both sources must be listed before the first is opened, so that the later switch does not
    // wait on discovery.
    ASSERT_TRUE(spinUntil([&] {
        return findSourceIndex(monitor.selection.list(), localSourceName(offering)) >= 0 &&
               findSourceIndex(monitor.selection.list(), localSourceName(plain)) >= 0;
    }));
    // The offering source comes first on purpose: the entry has to be enabled once, so that the
    // switch to the plain source proves it is disabled again.
    window->attemptToOpenRVXStream(QString::fromStdString("rvx://name=" + localSourceName(offering)));
    EXPECT_TRUE(spinUntil([&] { return open->isEnabled(); }));
    window->attemptToOpenRVXStream(QString::fromStdString("rvx://name=" + localSourceName(plain)));
    // Waits until the plain source is the current one, so that the checks below do not describe
    // the previous stream.
    EXPECT_TRUE(spinUntil([&] {
        return monitor.session.receiverActive == 1 && monitor.display.framesCached > 3 &&
               monitor.selection.currentSourceName() == localSourceName(plain);
    }));
    EXPECT_FALSE(open->isEnabled());
    EXPECT_FALSE(child<QWidget>(window.get(), "rvxWebInterface")->isVisible());
}

TEST(CustomMetadata, ExposureTextsSetOneLevelForAllThree) {
    // The number is a percentage, 50 giving 0.5, and a command without one counts as 0.
    EXPECT_FLOAT_EQ(customExposureLevel("exposure_v2 50"), 0.5f);
    EXPECT_FLOAT_EQ(customExposureLevel("exposure_v2 100"), 1.0f);
    EXPECT_FLOAT_EQ(customExposureLevel("exposure_v2"), 0.0f);
    // Without a receiver nothing is sent, and the text is kept by the dialog alone.
    Monitor monitor;
    EXPECT_FALSE(monitor.sendCustomMetadata("hello"));
}

}  // namespace
