// Settings: defaults of a first run, the round trip through the real QSettings store, and the
// field widths of the texts.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

#include "core/monitor_settings.h"
#include "platform/settings_preferences.h"

namespace {

using namespace feedviewer;

// Checks how the settings record, its defaults and the stored file work together. A test opens a
// store, registers the defaults, loads the record from it, and may change and save it. Opening a
// further store on the same path plays the part of the next program run. The file lies in a
// temporary directory made anew for each test, so a store is empty until the test writes to it.
class SettingsTest : public ::testing::Test {
protected:
    // Gives a new object on the same file each time; the caller owns it, and values pass between
    // two stores only through that file.
    std::unique_ptr<platform::SettingsPreferences> openStore() {
        return std::make_unique<platform::SettingsPreferences>(directory_.filePath("feedviewer.conf"));
    }
    QTemporaryDir directory_;
    MonitorSettings settings;
};

TEST_F(SettingsTest, FirstRunWithAnEmptyStoreGivesTheDefaults) {
    // The default of the banner address is taken from the record itself, so it has to be in place
    // before the defaults are registered.
    settings.defaultBannerAddress = "file:///opt/feedviewer/banner.html";
    auto store = openStore();
    registerSettingDefaults(settings, *store);
    loadSettings(settings, store.get());
    const MonitorSettings& s = settings;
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
    // A value that is not the default: had the load left the record alone, 99 would still be
    // there.
    settings.servoSpeed = 99;
    loadSettings(settings, nullptr);
    EXPECT_EQ(settings.servoSpeed, 12);
    EXPECT_EQ(settings.tallyPreview, 1);
}

TEST_F(SettingsTest, SavedValuesComeBackInTheNextRun) {
    {
        // The inner block destroys this store before the next one opens, as between two runs.
        auto store = openStore();
        registerSettingDefaults(settings, *store);
        loadSettings(settings, store.get());
        MonitorSettings& s = settings;
        // The values differ from the defaults where the first test shows them, such as speed 20
        // against 12, so a lost value cannot go unnoticed.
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
        ASSERT_TRUE(saveSettings(settings, *store));
    }
    loadSettings(settings, nullptr);  // forget everything in the record
    auto store = openStore();
    // Registered again as at each start; the stored values have to win over these defaults.
    registerSettingDefaults(settings, *store);
    loadSettings(settings, store.get());
    const MonitorSettings& s = settings;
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
        // 1002 bytes in all, with the two bytes of the é at places 999 and 1000. A cut after 999
        // bytes would keep half of it, so the whole character goes and 998 bytes remain.
        store->setText("theRVXSourceListFilter", std::string(998, 'a') + "\xC3\xA9" + "zz");  // é straddles the cut
        store->setText("theRVXAccessList", std::string(5000, '1'));
        store->setText("recordPath", std::string(1999, 'p'));
        // Written out before the block ends, so that the second store reads these texts from the
        // file.
        ASSERT_TRUE(store->synchronize());
    }
    auto store = openStore();
    registerSettingDefaults(settings, *store);
    loadSettings(settings, store.get());
    EXPECT_EQ(settings.theRVXSourceListFilter, std::string(998, 'a'));
    // The size constants count one byte more than the text may hold.
    EXPECT_EQ(settings.theRVXAccessList.size(), kAccessListSize - 1);
    EXPECT_EQ(settings.recordPath.size(), kRecordPathSize - 1);
}

TEST_F(SettingsTest, WithoutTheNamePromptRecordingsGoToTheMoviesFolderAndAreSavedSo) {
    {
        auto store = openStore();
        // Put straight into the store, as if an earlier run had switched the prompt off.
        store->setInt("promptForName", 0);
        ASSERT_TRUE(store->synchronize());
    }
    auto store = openStore();
    registerSettingDefaults(settings, *store);
    loadSettings(settings, store.get());
    // Applied after loading, because it replaces the loaded path while the prompt is off.
    applyRecordPathRule(settings, "/home/user/Videos");
    EXPECT_EQ(settings.recordPath, "/home/user/Videos");
    ASSERT_TRUE(saveSettings(settings, *store));
    // Read through a further store, which shows that the replaced path was saved and not just held
    // in the record.
    EXPECT_EQ(openStore()->textValue("recordPath"), "/home/user/Videos");

    // The opposite case: with the prompt on, the rule leaves the chosen path alone.
    settings.promptForName = 1;
    settings.recordPath = "~/Desktop";
    applyRecordPathRule(settings, "/home/user/Videos");
    EXPECT_EQ(settings.recordPath, "~/Desktop");
}

}  // namespace
