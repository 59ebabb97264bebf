// The source menu rules and the rvx:// commands.
#include "core/source_list.h"

#include <gtest/gtest.h>

#include "core/rvx_command.h"

namespace {

using namespace feedviewer;

// Feeds fixed lists and texts to the functions behind the source menu and the commands and
// compares what they return; no monitor, thread or network takes part. planSourceMenu is the
// centre: from the list, the current name, the filter and the session request it derives the items
// to show, the index of the current source and the action to take. The command tests follow a
// source name into its encoded form and back. The list below is shared and constant, and tests
// rely on its order, with CAMERA-3 at index 1.
const SourceList kStudio = {{"STUDIO (Camera 2)", "10.0.0.2:5961"},
                            {"CAMERA-3 (Out)", "10.0.0.3:5961"},
                            {"STUDIO (Program)", "10.0.0.2:5962"}};

// Reduces a plan to its titles, so that a whole menu can be compared in one check, order included.
std::vector<std::string> titles(const SourceMenuPlan& plan) {
    std::vector<std::string> result;
    for (const auto& item : plan.items) result.push_back(item.title);
    return result;
}

TEST(SourceList, HashIsTheSumOfDjb2OfNamesAndAddresses) {
    EXPECT_EQ(sourceListHash({}), 0u);
    // djb2("") is 5381; djb2("a") is 5381 * 33 + 97.
    EXPECT_EQ(sourceListHash({{"", ""}}), 2u * 5381u);
    // The name gives 5381 * 33 + 97 = 177670 and the empty address 5381, together 183051.
    EXPECT_EQ(sourceListHash({{"a", ""}}), 5381u * 33u + 97u + 5381u);
    SourceList reordered = {kStudio[2], kStudio[0], kStudio[1]};
    // A sum does not depend on the order, so the same sources found in another order do not count
    // as a change.
    EXPECT_EQ(sourceListHash(reordered), sourceListHash(kStudio));
    SourceList moved = kStudio;
    // The name stays and only the address changes, which has to count as a change of the list.
    moved[1].address = "10.0.0.4:5961";
    EXPECT_NE(sourceListHash(moved), sourceListHash(kStudio));
}

TEST(SourceList, LookupsByName) {
    EXPECT_EQ(findSourceIndex(kStudio, "CAMERA-3 (Out)"), 1);
    // The plain lookup compares exact letters; only the second function ignores case.
    EXPECT_EQ(findSourceIndex(kStudio, "camera-3 (out)"), -1);
    EXPECT_EQ(findSourceIndex({}, "CAMERA-3 (Out)"), -1);
    EXPECT_EQ(findSourceIndexIgnoringCase(kStudio, "camera-3 (out)"), 1);
}

TEST(SourceList, FilterIsACaseInsensitiveSubstringSearch) {
    // The result is the position of the hit, so 0 is a match and only nullopt means none. An empty
    // filter matches at the start.
    EXPECT_EQ(filterMatches("STUDIO (Camera 2)", ""), 0u);
    EXPECT_EQ(filterMatches("STUDIO (Camera 2)", "cam"), 8u);
    EXPECT_EQ(filterMatches("CAMERA-3 (Out)", "cam"), 0u);
    EXPECT_EQ(filterMatches("STUDIO (Program)", "cam"), std::nullopt);
    // A filter longer than the name cannot match, even though the name is its beginning.
    EXPECT_EQ(filterMatches("ab", "abc"), std::nullopt);
}

TEST(SourceList, FilterKeepsMatchingSourcesAndClearingShowsAll) {
    const SourceMenuPlan filtered = planSourceMenu(kStudio, "", "cam", false);
    // Titles join name and address, while the order of the list is kept.
    EXPECT_EQ(titles(filtered),
              (std::vector<std::string>{"STUDIO (Camera 2) (10.0.0.2:5961)", "CAMERA-3 (Out) (10.0.0.3:5961)"}));
    EXPECT_EQ(filtered.items[1].tag, 1);
    EXPECT_EQ(planSourceMenu(kStudio, "", "", false).items.size(), 3u);
}

TEST(SourceList, RebuildReconnectsTheRememberedSourceAndStopsWhenItLeaves) {
    struct Case {
        SourceList list;
        const char* current;
        const char* filter;
        bool sessionRequested;
        // An index into the full list, not the filtered menu: the row with filter "cam" expects 2
        // although only two items, 0 and 1, are shown.
        int match;
        // A match connects only if no session is requested yet. A missing name stops a requested
        // session, and an empty name does nothing here.
        MenuRebuildAction action;
    } cases[] = {
        {kStudio, "studio (program)", "", false, 2, MenuRebuildAction::ConnectToMatch},
        {kStudio, "STUDIO (Program)", "", true, 2, MenuRebuildAction::None},
        {kStudio, "", "", false, -1, MenuRebuildAction::None},
        {kStudio, "GONE (1)", "", true, -1, MenuRebuildAction::StopSession},
        {{}, "STUDIO (Program)", "", true, -1, MenuRebuildAction::StopSession},
        {{}, "", "", false, -1, MenuRebuildAction::None},
        // A filter that hides the current source keeps the session.
        {kStudio, "STUDIO (Program)", "cam", true, 2, MenuRebuildAction::None},
        // Names differing only in case: the later one is taken.
        {{{"Studio (A)", "1"}, {"STUDIO (A)", "2"}}, "studio (a)", "", false, 1, MenuRebuildAction::ConnectToMatch},
    };
    for (const Case& c : cases) {
        const SourceMenuPlan plan = planSourceMenu(c.list, c.current, c.filter, c.sessionRequested);
        EXPECT_EQ(plan.matchIndex, c.match) << c.current << " / " << c.filter;
        EXPECT_EQ(plan.action, c.action) << c.current << " / " << c.filter;
    }
}

TEST(RvxCommand, PrefixesAreRecognisedIgnoringCase) {
    struct Case {
        const char* text;
        RvxCommandKind kind;
        const char* argument;
    } cases[] = {
        {"RVX://NAME=STUDIO (Cam 1)", RvxCommandKind::Name, "STUDIO (Cam 1)"},
        {"rvx://name=HOST (Patternfeed)", RvxCommandKind::Name, "HOST (Patternfeed)"},
        {"rvx://uid=1234", RvxCommandKind::Uid, "1234"},
        {"rvx://stream=abc", RvxCommandKind::Stream, "abc"},
        {"rvx://other=abc", RvxCommandKind::None, ""},
        {"", RvxCommandKind::None, ""},
        {"rvx://name=", RvxCommandKind::Name, ""},
    };
    for (const Case& c : cases) {
        const RvxCommand command = parseRvxCommand(c.text);
        EXPECT_EQ(command.kind, c.kind) << c.text;
        EXPECT_EQ(command.argument, c.argument) << c.text;
    }
    // Long commands are cut to 511 bytes.
    EXPECT_EQ(parseRvxCommand("rvx://name=" + std::string(1000, 'x')).argument.size(), 500u);
}

TEST(RvxCommand, PercentEncodingRoundTrip) {
    // The space becomes %20, while the parentheses stay as they are.
    EXPECT_EQ(rvxCommandForSource("STUDIO (Cam 1)"), "rvx://name=STUDIO%20(Cam%201)");
    EXPECT_EQ(percentDecode("rvx://name=STUDIO%20(Cam%201)"), "rvx://name=STUDIO (Cam 1)");
    EXPECT_EQ(percentDecode("caf%C3%A9"), "caf\xC3\xA9");
    // A percent sign without two hex digits after it is kept as plain text, at the end of the text
    // as well as before "zz".
    EXPECT_EQ(percentDecode("100%"), "100%");
    EXPECT_EQ(percentDecode("%zz%4"), "%zz%4");
    const std::string name = "M\xC3\xBCnchen (A/B #1)";
    // The command is decoded first and parsed second; the umlaut, slash and hash have to survive
    // the whole way.
    EXPECT_EQ(parseRvxCommand(percentDecode(rvxCommandForSource(name))).argument, name);
}

// Line breaks at the ends vanish, one in the middle becomes a space, and inner spaces stay. Text
// of blanks alone becomes empty, which as a filter shows all sources.
TEST(SourceList, AFilterIsStoredOnOneLineWithoutTheSpacesAroundIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"cam", "cam"}, {"  cam  ", "cam"}, {"cam\n", "cam"}, {"\r\ncam\r\n", "cam"},
        {"studio\ncam", "studio cam"}, {"\t cam 2\t", "cam 2"}, {"   ", ""}, {"", ""},
    };
    for (auto [typed, stored] : cases) EXPECT_EQ(cleanFilterText(typed), stored) << typed;
}

}  // namespace
