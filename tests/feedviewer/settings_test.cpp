// Settings: defaults of a first run, the round trip through the real QSettings store, and the
// field widths of the texts.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

#include "core/monitor_settings.h"
#include "platform/settings_preferences.h"

namespace {

using namespace feedviewer;

class SettingsTest : public ::testing::Test {
protected:
    std::unique_ptr<platform::SettingsPreferences> openStore() {
        return std::make_unique<platform::SettingsPreferences>(directory_.filePath("feedviewer.conf"));
    }
    QTemporaryDir directory_;
};

TEST_F(SettingsTest, FirstRunWithAnEmptyStoreGivesTheDefaults) {
    setDefaultBannerAddress("file:///opt/feedviewer/banner.html");
    auto store = openStore();
    registerSettingDefaults(*store);
    loadSettings(store.get());
    const MonitorSettings& s = monitorSettings();
    EXPECT_EQ(s.tallyPreview, 1);
    EXPECT_EQ(s.tallyProgram, 0);
    EXPECT_EQ(s.servoSpeed, 12);
    EXPECT_EQ(s.ptzWindowRelativeToScreenLeft, -184);
    EXPECT_EQ(s.ptzWindowRelativeToScreenTop, -23);
    EXPECT_EQ(s.theRVXSourceListFilter, "");
    EXPECT_EQ(s.theRVXAccessList, "");
    EXPECT_EQ(s.recordPath, "~/Desktop");
    EXPECT_EQ(s.videoFormat, 1);
    EXPECT_EQ(s.promptForName, 1);
    EXPECT_EQ(s.bannerAddress, "file:///opt/feedviewer/banner.html");
    EXPECT_EQ(s.versionCheckAddress, "");
    // The registered defaults answer for keys that hold nothing.
    EXPECT_EQ(store->intValue("servoSpeed"), 12);
    EXPECT_EQ(store->intValue("tallyPreview"), 1);
}

TEST_F(SettingsTest, WithoutAStoreTheDefaultsStayInForce) {
    monitorSettings().servoSpeed = 99;
    loadSettings(nullptr);
    EXPECT_EQ(monitorSettings().servoSpeed, 12);
    EXPECT_EQ(monitorSettings().tallyPreview, 1);
}

TEST_F(SettingsTest, SavedValuesComeBackInTheNextRun) {
    {
        auto store = openStore();
        registerSettingDefaults(*store);
        loadSettings(store.get());
        MonitorSettings& s = monitorSettings();
        s.tallyProgram = 1;
        s.tallyPreview = 0;
        s.ptzFlipX = 1;
        s.absolutePTZMode = 1;
        s.servoSpeed = 20;
        s.lowCPUUsage = 1;
        s.displayTimeCode = 1;
        s.theRVXSourceListFilter = "cam";
        s.theRVXAccessList = "192.168.1.20,192.168.1.21";
        s.recordPath = "/srv/stills";
        ASSERT_TRUE(saveSettings(*store));
    }
    loadSettings(nullptr);  // forget everything in the record
    auto store = openStore();
    registerSettingDefaults(*store);
    loadSettings(store.get());
    const MonitorSettings& s = monitorSettings();
    EXPECT_EQ(s.tallyProgram, 1);
    EXPECT_EQ(s.tallyPreview, 0);
    EXPECT_EQ(s.ptzFlipX, 1);
    EXPECT_EQ(s.absolutePTZMode, 1);
    EXPECT_EQ(s.servoSpeed, 20);
    EXPECT_EQ(s.lowCPUUsage, 1);
    EXPECT_EQ(s.displayTimeCode, 1);
    EXPECT_EQ(s.theRVXSourceListFilter, "cam");
    EXPECT_EQ(s.theRVXAccessList, "192.168.1.20,192.168.1.21");
    EXPECT_EQ(s.recordPath, "/srv/stills");
}

TEST_F(SettingsTest, StoredTextsAreCutToTheirFieldsWithoutSplittingACharacter) {
    {
        auto store = openStore();
        store->setText("theRVXSourceListFilter", std::string(998, 'a') + "\xC3\xA9" + "zz");  // é straddles the cut
        store->setText("theRVXAccessList", std::string(5000, '1'));
        store->setText("recordPath", std::string(1999, 'p'));
        ASSERT_TRUE(store->synchronize());
    }
    auto store = openStore();
    registerSettingDefaults(*store);
    loadSettings(store.get());
    EXPECT_EQ(monitorSettings().theRVXSourceListFilter, std::string(998, 'a'));
    EXPECT_EQ(monitorSettings().theRVXAccessList.size(), kAccessListSize - 1);
    EXPECT_EQ(monitorSettings().recordPath.size(), kRecordPathSize - 1);
}

TEST_F(SettingsTest, WithoutTheNamePromptRecordingsGoToTheMoviesFolderAndAreSavedSo) {
    {
        auto store = openStore();
        store->setInt("promptForName", 0);
        ASSERT_TRUE(store->synchronize());
    }
    auto store = openStore();
    registerSettingDefaults(*store);
    loadSettings(store.get());
    applyRecordPathRule("/home/user/Videos");
    EXPECT_EQ(monitorSettings().recordPath, "/home/user/Videos");
    ASSERT_TRUE(saveSettings(*store));
    EXPECT_EQ(openStore()->textValue("recordPath"), "/home/user/Videos");

    monitorSettings().promptForName = 1;
    monitorSettings().recordPath = "~/Desktop";
    applyRecordPathRule("/home/user/Videos");
    EXPECT_EQ(monitorSettings().recordPath, "~/Desktop");
}

}  // namespace
