// The main window's controls driven offscreen: the source filter and its button, the 16:9 window
// rule, the preferences window's Done, and the metadata viewer's lines.
#include "monitor_fixture.h"

#include "core/metadata_text.h"
#include "core/monitor_settings.h"
#include "core/receiver_session.h"
#include "core/selection_state.h"
#include "ui/ViewController.h"
#include "ui/banner_view.h"
#include "ui/metadataView.h"
#include "ui/monitorPrefsWindow.h"

#include "platform/settings_preferences.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QMenuBar>
#include <QPushButton>

namespace {

class WindowControls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("RVX_AUDIO_BACKEND", "dummy", 1);
        prepareBannerRendering();
        static int argc = 1;
        static char name[] = "feedviewer_window_controls";
        static char* argv[] = {name, nullptr};
        // Kept to the end of the process: the web engine's clean-up at exit expects it.
        static QApplication* application = new QApplication(argc, argv);
        (void)application;
    }

    void SetUp() override {
        folders.useInThisProcess();
        store = std::make_unique<platform::SettingsPreferences>(QString::fromStdString(folders.root() + "/fv.conf"));
        registerSettingDefaults(*store);
        loadSettings(store.get());
    }

    std::unique_ptr<ViewController> openWindow() {
        auto controller = std::make_unique<ViewController>(*store, QString());
        controller->viewDidLoad();
        controller->show();
        QApplication::processEvents();
        return controller;
    }

    template <typename T>
    static T* child(QObject* parent, const char* name) {
        return parent->findChild<T*>(name);
    }

    PrivateFolders folders;
    std::unique_ptr<platform::SettingsPreferences> store;
};

TEST_F(WindowControls, AStoredFilterPaintsSrcRedAtStartUp) {
    monitorSettings().theRVXSourceListFilter = "cam";
    auto window = openWindow();
    EXPECT_NE(child<QPushButton>(window.get(), "srcFilterButton")->styleSheet().indexOf("red"), -1);
}

TEST_F(WindowControls, TheFilterNarrowsTheMenuAndClearingShowsEverySourceAgain) {
    auto window = openWindow();
    auto* button = child<QPushButton>(window.get(), "srcFilterButton");
    EXPECT_EQ(button->styleSheet().indexOf("red"), -1);
    selectionState().replaceList(
        {{"STUDIO (Camera 2)", "10.0.0.2"}, {"CAMERA-3 (Out)", "10.0.0.3"}, {"STUDIO (Program)", "10.0.0.2"}});
    auto* menu = child<QComboBox>(window.get(), "theSourceMenu");
    window->filterDidEnd(1000, "cam");
    EXPECT_EQ(menu->count(), 2);
    EXPECT_EQ(menu->itemText(1), "CAMERA-3 (Out) (10.0.0.3)");
    EXPECT_EQ(menu->itemData(1).toInt(), 1);
    EXPECT_NE(button->styleSheet().indexOf("red"), -1);
    EXPECT_EQ(monitorSettings().theRVXSourceListFilter, "cam");
    window->filterDidEnd(1001, "ignored");
    EXPECT_EQ(menu->count(), 3);
    EXPECT_NE(button->styleSheet().indexOf("black"), -1);
    EXPECT_EQ(monitorSettings().theRVXSourceListFilter, "");
}

TEST_F(WindowControls, TheWindowKeepsA16By9PictureWhenItIsWidened) {
    auto window = openWindow();
    window->resize(1280, 500);
    QApplication::processEvents();
    QApplication::processEvents();
    auto* picture = child<QWidget>(window.get(), "theImage");
    EXPECT_EQ(picture->width(), 1280);
    EXPECT_EQ(picture->height(), 720);
}

TEST_F(WindowControls, DoneInThePreferencesSavesTallyAndCameraSettingsAtOnce) {
    auto window = openWindow();
    window->tallyProgramSwitch();
    window->flipXSwitch();
    auto* preferences = window->findChild<monitorPrefsWindow*>("monitorPrefsWindow");
    ASSERT_NE(preferences, nullptr);
    QAction* open = nullptr;
    for (QAction* action : window->menuBar()->findChildren<QAction*>())
        if (action->text() == "Preferences…") open = action;
    ASSERT_NE(open, nullptr);
    open->trigger();
    EXPECT_TRUE(preferences->isVisible());
    preferences->userPressedDone();
    EXPECT_FALSE(preferences->isVisible());
    platform::SettingsPreferences reread(QString::fromStdString(folders.root() + "/fv.conf"));
    EXPECT_EQ(reread.intValue("tallyProgram"), 1);
    EXPECT_EQ(reread.intValue("ptzFlipX"), 1);
    EXPECT_EQ(reread.intValue("tallyPreview"), 1);
}

TEST_F(WindowControls, MetadataViewerLinesAreCutAndEndWithANewline) {
    EXPECT_EQ(metadataViewerLine("<a/>"), "<a/>\n");
    const std::string longText(5000, 'x');
    EXPECT_EQ(metadataViewerLine(longText), std::string(4102, 'x') + "\n");
    auto window = openWindow();
    window->metadataWindow()->appendToMyTextView(QString::fromStdString(metadataViewerLine("<one/>")));
    window->metadataWindow()->appendToMyTextView(QString::fromStdString(metadataViewerLine("<two/>")));
    EXPECT_EQ(window->metadataWindow()->text(), "<one/>\n<two/>\n");
    window->metadataWindow()->clearMyTextView();
    EXPECT_EQ(window->metadataWindow()->text(), "");
}

TEST(CustomMetadata, ExposureTextsSetOneLevelForAllThree) {
    EXPECT_FLOAT_EQ(customExposureLevel("exposure_v2 50"), 0.5f);
    EXPECT_FLOAT_EQ(customExposureLevel("exposure_v2 100"), 1.0f);
    EXPECT_FLOAT_EQ(customExposureLevel("exposure_v2"), 0.0f);
    // Without a receiver nothing is sent, and the text is kept by the dialog alone.
    EXPECT_FALSE(sendCustomMetadata("hello"));
}

}  // namespace
