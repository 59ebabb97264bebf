// The application-list rules and the window choice on prepared window lists.
#include <gtest/gtest.h>

#include "capture/application_list.h"

namespace screenfeed {
namespace {

// Makes a record that passes the list's rules by default, so that a test can break exactly one of
// them. The bounds are in pixels and 300 wide; the name is "w" followed by the window number.
WindowRecord window(const char* owner, std::int64_t pid, std::uint32_t number, int height = 100, std::int32_t layer = 0) {
    WindowRecord record;
    record.onScreen = true;
    record.ownerName = owner;
    record.ownerPid = pid;
    record.ownerRunning = true;
    record.name = "w" + std::to_string(number);
    record.bounds = PixelRect{0, 0, 300, height};
    record.layer = layer;
    record.windowNumber = number;
    return record;
}

const std::vector<ScreenInfo> kScreens = {{"screen", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0}};
// Two pixels per point: 1440 by 900 points cover 2880 by 1800 pixels.
const std::vector<ScreenInfo> kDoubleDensity = {{"screen", {0, 0, 1440, 900}, {0, 0, 2880, 1800}, 2.0}};

// Each record has a single fault, so an empty list can only be due to the rule named in what.
TEST(ApplicationRulesTest, EachRuleLeavesTheWindowOut) {
    struct Case {
        const char* what;
        WindowRecord record;
    };
    // 29 points is one below the lowest height that is listed. The own process and own window
    // cases work through the values given to OwnProgram below, pid 4242 and window 77.
    std::vector<Case> cases = {{"29 points tall", window("App", 10, 1, 29)},
                               {"negative layer", window("App", 10, 1, 100, -1)},
                               {"own program's name", window("SCREENFEED", 10, 1)},
                               {"own process", window("App", 4242, 1)},
                               {"own window", window("App", 10, 77)}};
    // window() fills in every field, so a missing value is made by clearing it afterwards.
    cases.push_back({"no number", window("App", 10, 1)});
    cases.back().record.windowNumber.reset();
    cases.push_back({"no bounds", window("App", 10, 1)});
    cases.back().record.bounds.reset();
    cases.push_back({"no layer", window("App", 10, 1)});
    cases.back().record.layer.reset();
    cases.push_back({"not on screen", window("App", 10, 1)});
    cases.back().record.onScreen = false;
    cases.push_back({"owner not running", window("App", 10, 1)});
    cases.back().record.ownerRunning = false;
    cases.push_back({"no owner name", window("App", 10, 1)});
    cases.back().record.ownerName.reset();
    // Two to the power of 33 does not fit in 32 bits; cut down to its low half it would become pid
    // 0.
    cases.push_back({"pid beyond 32 bits", window("App", std::int64_t{1} << 33, 1)});
    const std::uint32_t own_windows[] = {77};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(buildApplicationList({c.record}, kScreens, OwnProgram{4242, own_windows}).empty());
        // The same window without the fault is listed.
        EXPECT_EQ(buildApplicationList({window("App", 10, 1)}, kScreens, OwnProgram{4242, own_windows}).size(), 1u);
    }
}

// Windows are joined by pid, even with other programs' windows between them: 1 and 4 both go to
// pid 20. Pid 21 is another process with the name "Twin", so it is dropped, and five records give
// three applications in the order of their first window.
TEST(ApplicationRulesTest, GroupsByProcessKeepsOrderAndTheFirstOfOneName) {
    const std::vector<WindowRecord> records = {window("Twin", 20, 1), window("Solo", 30, 2), window("Twin", 21, 3),
                                               window("Twin", 20, 4), window("Unnamed", 40, 5)};
    std::vector<WindowRecord> with_unnamed = records;
    // A window without a name stays in the list and is shown as "UNKNOWN", unlike one without an
    // owner name.
    with_unnamed[4].name.reset();
    const auto list = buildApplicationList(with_unnamed, kScreens, OwnProgram{});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Twin");
    EXPECT_EQ(list[0].pid, 20);
    ASSERT_EQ(list[0].windows.size(), 2u);
    EXPECT_EQ(list[0].windows[0].windowNumber, 1u);
    EXPECT_EQ(list[0].windows[1].windowNumber, 4u);
    EXPECT_EQ(list[1].name, "Solo");
    EXPECT_EQ(list[2].windows[0].name, "UNKNOWN");
}

// At two pixels per point, 58 pixels are 29 points and too low, while 60 are 30 and just enough.
// The listed bounds are in points as well, so the width of 300 pixels becomes 150.
TEST(ApplicationRulesTest, HeightIsMeasuredInPoints) {
    EXPECT_TRUE(buildApplicationList({window("App", 10, 1, 58)}, kDoubleDensity, OwnProgram{}).empty());
    const auto list = buildApplicationList({window("App", 10, 1, 60)}, kDoubleDensity, OwnProgram{});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].windows[0].bounds.height, 30);
    EXPECT_EQ(list[0].windows[0].bounds.width, 150);
}

TEST(ApplicationRulesTest, LimitsApplicationsWindowsAndNameLength) {
    std::vector<WindowRecord> records;
    for (int i = 0; i < 60; ++i) records.push_back(window(("App" + std::to_string(i)).c_str(), 100 + i, 1000 + i));
    // Pid 100 is App0 from the loop above, so that application has 61 windows, of which 50 are
    // kept.
    for (int i = 0; i < 60; ++i) records.push_back(window("App0", 100, 2000 + i));
    const auto list = buildApplicationList(records, kScreens, OwnProgram{});
    EXPECT_EQ(list.size(), 50u);
    EXPECT_EQ(list[0].windows.size(), 50u);

    // The limit is 255 bytes, which would cut the last letter in half. The whole letter is dropped
    // instead, leaving 254 bytes of valid UTF-8.
    const std::string long_name = std::string(254, 'a') + "\xc3\xa9";  // the 2-byte letter would end at byte 256
    const auto named = buildApplicationList({window(long_name.c_str(), 10, 1)}, kScreens, OwnProgram{});
    EXPECT_EQ(named.at(0).name, std::string(254, 'a'));
}

// The layers are 0, 3 and 3: in a full-screen space the later of the two on layer 3 wins, which is
// window 3. Otherwise the first window in the list is taken whatever its layer, here window 1.
TEST(ApplicationRulesTest, FullScreenSpaceChoosesTheHighestLayerLastAmongEquals) {
    ApplicationEntry application{"App", 1, {{"a", {}, 0, 1}, {"b", {}, 3, 2}, {"c", {}, 3, 3}}};
    EXPECT_EQ(chooseCapturedWindow(application, true).windowNumber, 3u);
    EXPECT_EQ(chooseCapturedWindow(application, false).windowNumber, 1u);
    ApplicationEntry single{"App", 1, {{"a", {}, 0, 1}}};
    EXPECT_EQ(chooseCapturedWindow(single, true).windowNumber, 1u);
}

}  // namespace
}  // namespace screenfeed
