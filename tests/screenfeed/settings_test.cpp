// Screenfeed's settings through the real QSettings-backed store in a file of the test's own:
// first-start defaults, a full round trip, and the adjustments made on load.
#include <RVXlib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/frame_rates.h"
#include "core/screen_sender_settings.h"
#include "platform/settings_preferences.h"
#include "temp_dir.h"

namespace screenfeed_test {

using rvx::test::TempDir;
namespace {

using namespace screenfeed;

// What load printed, read back from a temporary file.
class PrintedLines {
public:
    // std::tmpfile opens the file for both writing and reading and removes it once it is closed,
    // so the destructor's fclose is all the cleanup there is.
    PrintedLines() : file_(std::tmpfile()) {}
    ~PrintedLines() { std::fclose(file_); }
    std::FILE* file() { return file_; }
    // Reads everything printed so far, from the start. The flush and rewind are required between
    // writing and reading on one stream. The character is held in an int so that a 0xFF byte is
    // not mistaken for EOF.
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string text;
        for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
        return text;
    }

private:
    std::FILE* file_;
};

// Each test gets a fresh fixture, so the folder and the printed text start empty. Within one test
// storePath() keeps naming the same file, which lets a second store read what the first one wrote.
class ScreenfeedSettings : public testing::Test {
protected:
    std::string storePath() const { return dir_.file("Screenfeed.conf"); }
    TempDir dir_;
    PrintedLines printed_;
};

TEST_F(ScreenfeedSettings, FirstStartWithAnEmptyStore) {
    platform::SettingsPreferences store(QString::fromStdString(storePath()));
    ScreenSenderSettings settings;
    settings.whichScreen = 5;  // whatever was there before is replaced
    // The 2 is the number of screens the machine is taken to have; a stored screen index is
    // checked against it.
    loadScreenSettings(settings, &store, 2, printed_.file());
    EXPECT_EQ(settings.screenOrAppMode, 0);
    EXPECT_EQ(settings.whichScreen, 0);
    EXPECT_FALSE(settings.showMouse);
    EXPECT_FALSE(settings.bigMouse);
    EXPECT_FALSE(settings.cropWindow);
    EXPECT_EQ(settings.outputMode, kOutputLive);
    EXPECT_EQ(settings.outputLiveMode, kOutputLive);
    EXPECT_EQ(settings.scalingMode, 0);
    EXPECT_EQ(settings.theFrameRateMode, 3);
    // The code is not a stored choice of its own here: it goes with frame rate mode 3, which
    // stands for 60/1.
    EXPECT_EQ(settings.frameRateCode, 7);
    EXPECT_FALSE(settings.audioInput);
    EXPECT_FALSE(settings.muteSound);
    EXPECT_EQ(settings.cropBoxWidth, 1280);
    EXPECT_EQ(settings.cropBoxHeight, 720);
    EXPECT_EQ(settings.cropBoxTop, 100);
    EXPECT_EQ(settings.cropBoxLeft, 100);
    EXPECT_TRUE(settings.appName.empty());
    EXPECT_TRUE(settings.audioInputDeviceSIOUID.empty());
    // The whole text is compared, so any further line printed by the load fails the test. Both
    // lines are expected even when nothing is stored.
    EXPECT_EQ(printed_.text(), "After prefs - audioOutputDevice = 0\nAfter prefs - audioInputDevice = 0\n");
}

TEST_F(ScreenfeedSettings, NoStoreKeepsTheDefaults) {
    ScreenSenderSettings settings;
    // A value unlike the default shows that loading without a store resets the field to 1280
    // instead of leaving it as it was.
    settings.cropBoxWidth = 10;
    loadScreenSettings(settings, nullptr, 1, printed_.file());
    EXPECT_EQ(settings.cropBoxWidth, 1280);
    EXPECT_EQ(settings.frameRateCode, 7);
}

TEST_F(ScreenfeedSettings, EveryFieldComesBackAfterARestart) {
    // Wherever the first-start test checks a field set here, the value differs from that default,
    // so a field lost on saving or loading cannot pass unnoticed. Give a new setting a non-default
    // value here too.
    ScreenSenderSettings changed;
    changed.outputMode = kOutputBlack;
    changed.screenOrAppMode = 1;
    changed.whichScreen = 1;
    changed.showMouse = true;
    changed.bigMouse = true;
    changed.cropWindow = true;
    changed.prescaleIt = true;
    changed.muteSound = true;
    changed.audioInput = true;
    changed.autoRefresh = true;
    changed.allChannels = true;
    changed.audioOutputDevice = 3;
    changed.audioInputDevice = 4;
    changed.audioInputDeviceSIOUID = "alsa_input.usb-Studio_Mic-00.analog-stereo";
    changed.cropBoxWidth = 640;
    changed.cropBoxHeight = 360;
    changed.cropBoxTop = 600;
    changed.cropBoxLeft = 25;
    changed.backgroundMode = 2;
    changed.scalingMode = 2;
    changed.theFrameRateMode = 0;
    changed.appName = "XTerm";
    {
        // The inner block destroys this store before the file is opened again, as a restart of the
        // program would.
        platform::SettingsPreferences store(QString::fromStdString(storePath()));
        ASSERT_TRUE(saveScreenSettings(changed, store));
    }
    platform::SettingsPreferences reopened(QString::fromStdString(storePath()));
    // Reads two keys directly, because a key renamed in both save and load would still pass the
    // round trip while settings already on disk were lost.
    EXPECT_EQ(reopened.textValue("appName"), "XTerm");
    EXPECT_EQ(reopened.intValue("cropBoxTop"), 600);

    ScreenSenderSettings loaded;
    // With two screens the valid indexes are 0 and 1, so the stored 1 survives the load.
    loadScreenSettings(loaded, &reopened, 2, printed_.file());
    EXPECT_EQ(loaded.outputMode, kOutputBlack);
    EXPECT_EQ(loaded.outputLiveMode, kOutputLive) << "sending starts live whatever mode was stored";
    EXPECT_EQ(loaded.screenOrAppMode, 1);
    EXPECT_EQ(loaded.whichScreen, 1);
    EXPECT_TRUE(loaded.showMouse);
    EXPECT_TRUE(loaded.bigMouse);
    EXPECT_TRUE(loaded.cropWindow);
    EXPECT_TRUE(loaded.prescaleIt);
    EXPECT_TRUE(loaded.muteSound);
    EXPECT_TRUE(loaded.audioInput);
    EXPECT_TRUE(loaded.autoRefresh);
    EXPECT_TRUE(loaded.allChannels);
    EXPECT_EQ(loaded.audioOutputDevice, 3);
    EXPECT_EQ(loaded.audioInputDevice, 4);
    EXPECT_EQ(loaded.audioInputDeviceSIOUID, changed.audioInputDeviceSIOUID);
    EXPECT_EQ(loaded.cropBoxWidth, 640);
    EXPECT_EQ(loaded.cropBoxHeight, 360);
    EXPECT_EQ(loaded.cropBoxTop, 600);
    EXPECT_EQ(loaded.cropBoxLeft, 25);
    EXPECT_EQ(loaded.backgroundMode, 2);
    EXPECT_EQ(loaded.scalingMode, 2);
    EXPECT_EQ(loaded.theFrameRateMode, 0);
    // Never set in the saved settings: 2 is the code that belongs to frame rate mode 0.
    EXPECT_EQ(loaded.frameRateCode, 2);
    EXPECT_EQ(loaded.appName, "XTerm");
    EXPECT_EQ(printed_.text(), "After prefs - audioOutputDevice = 3\nAfter prefs - audioInputDevice = 4\n");
}

TEST_F(ScreenfeedSettings, StoredValuesAreAdjustedOnLoad) {
    // One character of two bytes in UTF-8, so a cut at an odd byte count would split it.
    const std::string e_acute = "\xC3\xA9";
    std::string long_name;
    for (int i = 0; i < 150; ++i) long_name += e_acute;  // 300 bytes
    {
        platform::SettingsPreferences store(QString::fromStdString(storePath()));
        // The values go in through the store's own setters, so the load meets numbers and lengths
        // that are out of range.
        store.setInt("whichScreen", 3);
        store.setInt("audioOutputDevice", -5);
        store.setInt("audioInputDevice", -1);
        store.setText("appName", long_name);
        store.setText("audioInputDeviceSIOUID", std::string(400, 'x'));
        ASSERT_TRUE(store.synchronize());
    }
    platform::SettingsPreferences store(QString::fromStdString(storePath()));
    ScreenSenderSettings settings;
    loadScreenSettings(settings, &store, 2, printed_.file());
    EXPECT_EQ(settings.whichScreen, 0) << "screen 3 does not exist on a machine with two";
    EXPECT_EQ(settings.audioOutputDevice, 0);
    EXPECT_EQ(settings.audioInputDevice, 0);
    // 254 bytes are 127 whole characters; a 255th byte would be the first half of the next one.
    // The plain ASCII name below, one byte a character, keeps the full 255.
    EXPECT_EQ(settings.appName.size(), 254u) << "cut at a character boundary below 255 bytes";
    EXPECT_EQ(settings.appName, long_name.substr(0, 254));
    EXPECT_EQ(settings.audioInputDeviceSIOUID, std::string(255, 'x'));
    // The printed numbers are those after the adjustment: 0 and 0, not the stored -5 and -1.
    EXPECT_EQ(printed_.text(), "After prefs - audioOutputDevice = 0\nAfter prefs - audioInputDevice = 0\n");
}

TEST(ScreenfeedFrameRates, ModesAndCodes) {
    struct Case {
        int mode, code, numerator, denominator;
    };
    // 30000/1200 is 25 frames a second and 30000/1001 about 29.97. Modes 4 and -1 lie outside 0 to
    // 3 and fall back to code 7, 60/1.
    for (const Case& c : {Case{0, 2, 30000, 1200}, Case{1, 3, 30000, 1001}, Case{2, 5, 50, 1}, Case{3, 7, 60, 1},
                          Case{4, 7, 60, 1}, Case{-1, 7, 60, 1}}) {
        EXPECT_EQ(frameRateCodeForMode(c.mode), c.code) << c.mode;
        EXPECT_EQ(frameRateForCode(c.code).numerator, c.numerator) << c.mode;
        EXPECT_EQ(frameRateForCode(c.code).denominator, c.denominator) << c.mode;
    }
    // Codes outside the table yield zeros rather than a default rate, so a caller has to rule them
    // out before dividing.
    EXPECT_EQ(frameRateForCode(8).numerator, 0);
    EXPECT_EQ(frameRateForCode(-1).denominator, 0);
}

TEST(ScreenfeedFrameRates, PixelTagsDeclareTheirLayout) {
    // The tag packs four characters with the first in the highest byte: 0x62 is 'b', 0x67 'g',
    // 0x72 'r' and 0x61 'a'.
    EXPECT_EQ(kPixelTagBGRA, 0x62677261u);
    struct Case {
        std::uint32_t tag, fourcc;
        int shift;
    };
    // The shift turns a width into bytes a row: 320 << 2 is 1280 for four-byte pixels, 320 << 1 is
    // 640 for two-byte ones. Different tags may declare the same FourCC, and a tag without a
    // layout, such as v210, gives 0 for both fields.
    for (const Case& c : {Case{kPixelTagBGRA, RVXlib_FourCC_type_BGRA, 2}, Case{kPixelTagARGB, RVXlib_FourCC_type_BGRA, 2},
                          Case{kPixelTagRGBA, RVXLIB_FOURCC('R', 'G', 'B', 'A'), 2},
                          Case{kPixelTag2VUY, RVXlib_FourCC_type_UYVY, 1}, Case{kPixelTagYUV2, RVXlib_FourCC_type_UYVY, 1},
                          Case{pixelTag('v', '2', '1', '0'), 0, 0}}) {
        EXPECT_EQ(pixelLayoutFor(c.tag).fourcc, c.fourcc) << std::hex << c.tag;
        EXPECT_EQ(pixelLayoutFor(c.tag).stride_shift, c.shift) << std::hex << c.tag;
    }
}

}  // namespace
}  // namespace screenfeed_test
