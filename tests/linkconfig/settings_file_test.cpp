// Loading and saving ~/.rvx/rvx-config.v1.json and its legacy copy, through the real program.
#include "linkconfig_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using nlohmann::json;

namespace {

// The program keeps the same text in two places. Tests plant a file at one of these paths before
// the start to choose what is loaded, and compare both after a save.
std::string currentFile(const TemporaryDirectory& home) { return home.path() + "/.rvx/rvx-config.v1.json"; }
std::string legacyFile(const TemporaryDirectory& home) { return home.path() + "/.korvane/rvx-config.v1.json"; }

// Cuts out the text between the first opening tag of that name and the next closing one. For
// "<A>1</A>" and "A", from is 0 + 1 + 2 = 3 and the closing tag is at 4, which gives "1". An
// absent element gives "(missing)", so a check for an empty text still proves that the element is
// there.
std::string element(const std::string& xml, const std::string& name) {
    const std::size_t start = xml.find("<" + name + ">");
    if (start == std::string::npos) return "(missing)";
    const std::size_t from = start + name.size() + 2;
    return xml.substr(from, xml.find("</" + name + ">", from) - from);
}

// Asks the running program, so this shows the settings in effect, which can differ from what the
// file holds.
std::string settingsXml(const LinkconfigProcess& linkconfig) { return httpGet(linkconfig.port(), "/getsettings.xml").body; }

// A full form as the pages post it, with every switch off and the given machine name.
std::string formWithMachineName(const std::string& name) {
    // The name goes in without any escaping, so callers pass plain letters. The form has no
    // elements for addresses, discovery, adaptors or codec mode.
    return "<RVX_ACCESS><MACHINENAME>" + name +
           "</MACHINENAME><SENDGROUPS>public</SENDGROUPS><RECVGROUPS>public</RECVGROUPS>"
           "<CODECQUALITY>90</CODECQUALITY><MCASTTTL>1</MCASTTTL><MCASTSENDENABLE>0</MCASTSENDENABLE>"
           "<MCASTRECVENABLE>0</MCASTRECVENABLE><UNICASTSENDENABLE>0</UNICASTSENDENABLE>"
           "<UNICASTRECVENABLE>0</UNICASTRECVENABLE><TCPSENDENABLE>0</TCPSENDENABLE><TCPRECVENABLE>0</TCPRECVENABLE>"
           "<RUDPSENDENABLE>0</RUDPSENDENABLE><RUDPRECVENABLE>0</RUDPRECVENABLE></RVX_ACCESS>";
}

// Reads the current file only; tests that care about the legacy copy compare the two texts. Text
// that is not JSON makes parse throw, which GoogleTest reports as a failure.
json savedDocument(const TemporaryDirectory& home) { return json::parse(readWholeFile(currentFile(home))); }

}  // namespace

TEST(SettingsFile, FirstStartCreatesBothDirectoriesAndUsesTheDefaults) {
    TemporaryDirectory home;
    LinkconfigProcess linkconfig(home.path());
    const std::string out = linkconfig.standardOutput();
    // One search text for all three lines, so it also checks their order: both folders are made
    // before the program settles on defaults.
    EXPECT_NE(out.find("mkdir returned 0\nmkdir returned 0\nNo existing setting, using defaults.\n"), std::string::npos) << out;
    EXPECT_TRUE(pathExists(home.path() + "/.rvx"));
    EXPECT_TRUE(pathExists(home.path() + "/.korvane"));
    EXPECT_FALSE(pathExists(currentFile(home))) << "nothing is written before the first save";

    const std::string xml = settingsXml(linkconfig);
    EXPECT_EQ(element(xml, "SENDGROUPS"), "public");
    EXPECT_EQ(element(xml, "CODECMODE"), "auto");
    EXPECT_EQ(element(xml, "MCASTSENDENABLE"), "0");

    // The defaults document is the base of the first save: its keys (ttl among them) are written.
    ASSERT_EQ(httpPost(linkconfig.port(), "/setsettings.xml", formWithMachineName("studio")).status, 200);
    const json saved = savedDocument(home);
    EXPECT_EQ(saved["rvx"]["multicast"]["send"]["ttl"], 1);
    EXPECT_EQ(saved["rvx"]["machinename"], "studio");
    // Compares the raw texts, so a difference in layout or key order would fail as well as one in
    // values.
    EXPECT_EQ(readWholeFile(currentFile(home)), readWholeFile(legacyFile(home)));
}

TEST(SettingsFile, LegacyFileIsReadAndBothFilesAreWritten) {
    TemporaryDirectory home;
    // With no current file in place, the legacy one becomes both the source of the settings and
    // the base document for the save. The "custom" object is there to show that a save edits this
    // document and does not build a new one.
    writeWholeFile(legacyFile(home), R"({"rvx": {"machinename": "oldbox", "custom": {"kept": 7}}})");
    LinkconfigProcess linkconfig(home.path());
    EXPECT_NE(linkconfig.standardOutput().find("Reading JSON from /.korvane"), std::string::npos);
    EXPECT_TRUE(pathExists(home.path() + "/.rvx"));
    EXPECT_EQ(element(settingsXml(linkconfig), "MACHINENAME"), "oldbox");

    ASSERT_EQ(httpPost(linkconfig.port(), "/setsettings.xml", formWithMachineName("newbox")).status, 200);
    const std::string current = readWholeFile(currentFile(home));
    EXPECT_EQ(current, readWholeFile(legacyFile(home)));
    const json saved = json::parse(current);
    EXPECT_EQ(saved["rvx"]["machinename"], "newbox");
    EXPECT_EQ(saved["rvx"]["custom"]["kept"], 7) << "keys the tool does not know survive a save";
    EXPECT_EQ(current.back(), '}') << "no trailing line break";
    // The form posts no adaptors, yet the key must be there, and as the first one under "rvx",
    // since keys are sorted by name.
    EXPECT_NE(current.find("\n    \"rvx\": {\n        \"adaptors\""), std::string::npos) << "4-space indent, sorted keys";
}

// Each case: the current file's text, and the settings document lines it must give.
struct LoadCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    const char* file;
    // Pairs of element name and expected text. Elements that are not listed are not checked.
    std::vector<std::pair<const char*, const char*>> expected;
    // GoogleTest finds this by its name and uses it in messages; without it, a failure would show
    // the raw bytes of the struct.
    friend void PrintTo(const LoadCase& loadCase, std::ostream* os) { *os << loadCase.name; }
};

class SettingsFileLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(SettingsFileLoad, GivesTheseSettings) {
    TemporaryDirectory home;
    // Must come before the program is started, because the file is loaded at start.
    writeWholeFile(currentFile(home), GetParam().file);
    LinkconfigProcess linkconfig(home.path());
    // Expected for the broken JSON too: the line tells which file was picked, not that its text
    // could be parsed.
    EXPECT_NE(linkconfig.standardOutput().find("Reading JSON from /.rvx"), std::string::npos);
    const std::string xml = settingsXml(linkconfig);
    for (const auto& [name, value] : GetParam().expected) EXPECT_EQ(element(xml, name), value) << name;
}

// A value of the wrong kind costs only itself: quality 80.5 leaves the default 100 while the mode
// beside it is still read as "raw". A syntax error costs the whole document: the broken case lacks
// its two closing braces, so even the readable name "x" is not taken. Quotes around group names
// and white space between array items do not reach the settings.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileLoad,
    testing::Values(
        LoadCase{"QuotedGroups", R"({"rvx":{"groups":{"send":"\"public\"","recv":"\"a\",\"b\""}}})",
                 {{"SENDGROUPS", "public"}, {"RECVGROUPS", "a,b"}}},
        LoadCase{"FloatingQualityKeepsTheDefault", R"({"rvx":{"codec":{"vqc":{"quality":80.5,"mode":"raw"}}}})",
                 {{"CODECQUALITY", "100"}, {"CODECMODE", "raw"}}},
        LoadCase{"NumericEnables",
                 R"({"rvx":{"tcp":{"send":{"enable":0},"recv":{"enable":1}},"multicast":{"send":{"enable":true,"ttl":4}}}})",
                 {{"TCPSENDENABLE", "0"}, {"TCPRECVENABLE", "1"}, {"MCASTSENDENABLE", "1"}, {"MCASTTTL", "4"}}},
        LoadCase{"AllowedAdaptorsArray",
                 "{\"rvx\":{\"adaptors\":{\"allowed\": [ \"eth0\",\n\t\"wlan0\" ]}}}", {{"ALLOWEDNICS", "eth0,wlan0"}}},
        LoadCase{"EmptyAllowedArray", R"({"rvx":{"adaptors":{"allowed":[]}}})", {{"ALLOWEDNICS", ""}}},
        LoadCase{"IntegerMachineNameAsText", R"({"rvx":{"machinename":42}})", {{"MACHINENAME", "42"}}},
        LoadCase{"BrokenJsonGivesDefaults", R"({"rvx":{"machinename":"x")", {{"MACHINENAME", ""}, {"RECVGROUPS", "public"}}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(SettingsFile, SaveCleansTextsQuotesGroupsAndSplitsAdaptors) {
    TemporaryDirectory home;
    // The group is already quoted in this file and the TTL differs from the posted one, so the
    // checks can tell a kept value from a posted one.
    writeWholeFile(currentFile(home), R"({"rvx":{"multicast":{"send":{"ttl":9}},"groups":{"send":"\"public\""}}})");
    LinkconfigProcess linkconfig(home.path());
    const std::string form =
        "<RVX_ACCESS><MACHINENAME>Studio 'A'+1</MACHINENAME><SENDGROUPS>public</SENDGROUPS>"
        "<RECVGROUPS>news,sport</RECVGROUPS><ALLOWEDNICS>eth0, eth1</ALLOWEDNICS><MCASTTTL>3</MCASTTTL>"
        "<TCPSENDENABLE>0</TCPSENDENABLE></RVX_ACCESS>";
    ASSERT_EQ(httpPost(linkconfig.port(), "/setsettings.xml", form).status, 200);
    json saved = savedDocument(home);
    // The space, both apostrophes and the plus sign are removed from "Studio 'A'+1".
    EXPECT_EQ(saved["rvx"]["machinename"], "StudioA1");
    // Groups are stored as one string with quotes around each name, so "news,sport" becomes
    // "news","sport". A name that was quoted in the old file is not quoted twice.
    EXPECT_EQ(saved["rvx"]["groups"]["send"], "\"public\"");
    EXPECT_EQ(saved["rvx"]["groups"]["recv"], "\"news\",\"sport\"");
    EXPECT_EQ(saved["rvx"]["adaptors"]["allowed"], json({"eth0", "eth1"}));
    EXPECT_EQ(saved["rvx"]["multicast"]["send"]["ttl"], 9) << "the TTL of the file is never changed";
    EXPECT_EQ(saved["rvx"]["tcp"]["send"]["enable"], false);
    EXPECT_EQ(saved["rvx"]["tcp"]["recv"]["enable"], true) << "missing switches arrive as -1, saved as true";
    EXPECT_EQ(element(settingsXml(linkconfig), "MCASTTTL"), "3") << "the settings keep the posted TTL";

    // A second save through the same process, this time without the enclosing RVX_ACCESS element.
    // The empty item between the commas does not keep its place: the two names come first and one
    // empty string ends the array.
    ASSERT_EQ(httpPost(linkconfig.port(), "/setsettings.xml", "<ALLOWEDNICS>eth0,,eth1</ALLOWEDNICS>").status, 200);
    saved = savedDocument(home);
    EXPECT_EQ(saved["rvx"]["adaptors"]["allowed"], json({"eth0", "eth1", ""}));
}

TEST(SettingsFile, NumericEnablesAreSavedAsBooleans) {
    TemporaryDirectory home;
    writeWholeFile(currentFile(home), R"({"rvx":{"rudp":{"send":{"enable":0},"recv":{"enable":1}}}})");
    LinkconfigProcess linkconfig(home.path());
    const std::string xml = settingsXml(linkconfig);
    // Post back what was read, as the pages do.
    std::string form = "<RVX_ACCESS>";
    // Only these two switches are posted, with the texts just read: "0" for send and "1" for
    // receive.
    for (const char* name : {"RUDPSENDENABLE", "RUDPRECVENABLE"}) form += std::string("<") + name + ">" + element(xml, name) + "</" + name + ">";
    ASSERT_EQ(httpPost(linkconfig.port(), "/setsettings.xml", form + "</RVX_ACCESS>").status, 200);
    const json saved = savedDocument(home);
    // The JSON library does not treat the number 0 as equal to false, so this fails if the value
    // is still saved as a number.
    EXPECT_EQ(saved["rvx"]["rudp"]["send"]["enable"], false);
    EXPECT_EQ(saved["rvx"]["rudp"]["recv"]["enable"], true);
}

TEST(SettingsFile, ALongDocumentIsWrittenWholeAndNoTemporaryFileStays) {
    TemporaryDirectory home;
    // A base document far larger than any fixed buffer: it must come back whole after a save.
    json big = {{"rvx", {{"machinename", "x"}}}, {"extra", json::array()}};
    // About 39,000 characters in compact form, and more once the save has indented it.
    for (int i = 0; i < 2000; ++i) big["extra"].push_back("entry number " + std::to_string(i));
    writeWholeFile(currentFile(home), big.dump());
    LinkconfigProcess linkconfig(home.path());
    ASSERT_EQ(httpPost(linkconfig.port(), "/setsettings.xml", formWithMachineName("big")).status, 200);
    const json saved = savedDocument(home);
    EXPECT_EQ(saved["extra"].size(), 2000u);
    // The last entry is checked by its text, as a cut or overwritten end would show there first.
    EXPECT_EQ(saved["extra"][1999], "entry number 1999");
    // Looked at after the reply has come, when the save is over and its temporary file must have
    // taken the final name or be gone.
    for (const auto& entry : std::filesystem::directory_iterator(home.path() + "/.rvx"))
        EXPECT_EQ(entry.path().filename(), "rvx-config.v1.json");
}

TEST(SettingsFile, AValueThatIsNotAnObjectOnASavedPathIsReplaced) {
    TemporaryDirectory home;
    // Saving needs objects at "codec" and "tcp", but finds a string and a number. The JSON library
    // throws when a key is looked up in either, so the save has to put an object there first. The
    // "other" key lies on no saved path and must stay.
    writeWholeFile(currentFile(home), R"({"rvx":{"codec":"fast","tcp":5},"other":true})");
    LinkconfigProcess linkconfig(home.path());
    ASSERT_EQ(httpPost(linkconfig.port(), "/setsettings.xml", formWithMachineName("m")).status, 200);
    ASSERT_TRUE(linkconfig.running());
    const json saved = savedDocument(home);
    EXPECT_EQ(saved["rvx"]["codec"]["vqc"]["quality"], 90);
    EXPECT_EQ(saved["rvx"]["tcp"]["send"]["enable"], false);
    EXPECT_EQ(saved["other"], true);
}

// Each case: what stands in the way of one of the two files, and the reason the reply must give.
struct BlockedSaveCase {
    const char* name;
    // Called after the legacy file is written and before the program starts. It is a plain
    // function pointer, so the lambdas given for it cannot capture anything.
    void (*block)(const TemporaryDirectory& home);
    // Searched for within the reply, so a case can leave out the system's own words for the error
    // by ending at the colon.
    const char* reason;
    friend void PrintTo(const BlockedSaveCase& c, std::ostream* os) { *os << c.name; }
};

class BlockedSave : public testing::TestWithParam<BlockedSaveCase> {};

// Whoever runs the program (root ignores permission bits), a save that cannot write one file
// writes neither, says why, and changes nothing.
TEST_P(BlockedSave, WritesNeitherFileAndAnswersWhy) {
    TemporaryDirectory home;
    const std::string legacyText = R"({"rvx":{"machinename":"before"}})";
    writeWholeFile(legacyFile(home), legacyText);
    GetParam().block(home);
    LinkconfigProcess linkconfig(home.path());
    // Taken from the program and not written out as a fixed text, so the later comparison holds
    // whatever a start with a blocked path has loaded.
    const std::string shownBefore = settingsXml(linkconfig);

    const HttpResponse reply = httpPost(linkconfig.port(), "/setsettings.xml", formWithMachineName("after"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_NE(reply.body.find(GetParam().reason), std::string::npos) << reply.body;
    EXPECT_EQ(reply.body.find(home.path()), std::string::npos) << "the home folder is named ~: " << reply.body;
    EXPECT_EQ(readWholeFile(legacyFile(home)), legacyText) << "the file that could be written keeps its text";
    EXPECT_EQ(settingsXml(linkconfig), shownBefore) << "the settings in effect stay those of the files";
    for (const char* folder : {"/.korvane", "/.rvx"}) {
        // In the case where ~/.rvx is a plain file, a directory_iterator on it would throw, so it
        // is passed over. Where a folder stands in for the current file, that folder has the
        // expected name and passes the check below.
        if (!std::filesystem::is_directory(home.path() + folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(home.path() + folder))
            EXPECT_EQ(entry.path().filename(), "rvx-config.v1.json") << "nothing is left behind";
    }
    EXPECT_TRUE(linkconfig.running());

    // Once the way is clear, the same post writes both files.
    std::filesystem::remove_all(home.path() + "/.rvx");
    // The remove_all call takes a plain file as well as a filled folder, so these two steps clear
    // the way in both cases. The same process then saves, which shows that a failed save does not
    // block later ones.
    std::filesystem::create_directories(home.path() + "/.rvx");
    ASSERT_EQ(httpPost(linkconfig.port(), "/setsettings.xml", formWithMachineName("after")).status, 200);
    EXPECT_EQ(savedDocument(home)["rvx"]["machinename"], "after");
    EXPECT_EQ(readWholeFile(currentFile(home)), readWholeFile(legacyFile(home)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockedSave,
    testing::Values(
        // ~/.rvx a file: no temporary file can be made beside the current file.
        BlockedSaveCase{"SettingsFolderIsAFile",
                        [](const TemporaryDirectory& home) { writeWholeFile(home.path() + "/.rvx", "a file"); },
                        "~/.rvx/rvx-config.v1.json cannot be written: Not a directory"},
        // A folder where the current file belongs: the legacy file is replaced first and put back.
        BlockedSaveCase{"CurrentFileIsAFolder",
                        [](const TemporaryDirectory& home) {
                            // Creates ~/.rvx, a folder with the settings file's name, and one more
                            // folder inside it. POSIX does not let a file be renamed over a
                            // directory, not even for root, and a directory with contents cannot
                            // be removed by rmdir either.
                            std::filesystem::create_directories(currentFile(home) + "/blocked");
                        },
                        "~/.rvx/rvx-config.v1.json cannot be written: "}),
    [](const testing::TestParamInfo<BlockedSaveCase>& info) { return std::string(info.param.name); });

TEST(SettingsFile, AFileReplacedBeforeTheFailingOneGetsItsAbsenceBack) {
    TemporaryDirectory home;
    // No legacy file yet: the one a failed save made must go again.
    std::filesystem::create_directories(home.path() + "/.korvane");
    // The same obstacle as in CurrentFileIsAFolder, but with no legacy file beforehand. Undoing
    // the save therefore means deleting the legacy file, as there is no earlier text to put back.
    std::filesystem::create_directories(currentFile(home) + "/blocked");
    LinkconfigProcess linkconfig(home.path());
    EXPECT_EQ(httpPost(linkconfig.port(), "/setsettings.xml", formWithMachineName("after")).status, 500);
    EXPECT_FALSE(pathExists(legacyFile(home)));
    // The obstacle itself must survive: a failed save may not clear away what it finds at the
    // target path.
    EXPECT_TRUE(std::filesystem::is_directory(currentFile(home)));
}

TEST(SettingsFile, HomeThatCannotHoldTheDirectoriesOpensTheSandboxPage) {
    TemporaryDirectory parent;
    // A HOME that is a plain file: no directory can be made inside it, whoever runs the program.
    const std::string home = parent.path() + "/home";
    // Every path below HOME now runs through a plain file, so the system answers "Not a
    // directory", the same text the save must report further down.
    writeWholeFile(home, "not a directory");
    LinkconfigProcess linkconfig(home);
    EXPECT_TRUE(linkconfig.waitForOutput("/sandboxed.html in a browser")) << linkconfig.standardOutput();
    EXPECT_NE(linkconfig.standardOutput().find("mkdir returned -1"), std::string::npos);
    // The server has to work without any settings folder, as the page that explains the problem
    // comes from it.
    EXPECT_EQ(httpGet(linkconfig.port(), "/sandboxed.html").status, 200);
    const HttpResponse reply = httpPost(linkconfig.port(), "/setsettings.xml", formWithMachineName("m"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_NE(reply.body.find("cannot be written: Not a directory"), std::string::npos) << reply.body;
    EXPECT_TRUE(linkconfig.running());
}

TEST(SettingsFile, TextsCutInsideACharacterOrNotUtf8AreStillSaved) {
    TemporaryDirectory home;
    LinkconfigProcess linkconfig(home.path());
    // 254 letters and a two-byte character: the 255-character field ends in half of it.
    const std::string longName = std::string(254, 'n') + "\xC3\xA9";
    // The name is 254 + 2 = 256 bytes, one more than fits, so only the first byte of its last
    // character is left. The byte FF in the other field occurs nowhere in UTF-8. By default the
    // JSON library throws when it writes such text, so the save has to deal with both.
    ASSERT_EQ(httpPost(linkconfig.port(), "/setsettings.xml",
                       "<MACHINENAME>" + longName + "</MACHINENAME><DISCOVERY>host\xFF</DISCOVERY>").status, 200);
    ASSERT_TRUE(pathExists(currentFile(home)));
    const json saved = savedDocument(home);
    const std::string name = saved["rvx"]["machinename"];
    // Only the whole characters are checked. What stands in the file for the damaged ones is left
    // open here, as it is for the discovery text.
    EXPECT_EQ(name.substr(0, 254), std::string(254, 'n'));
    EXPECT_TRUE(std::string(saved["rvx"]["networks"]["discovery"]).starts_with("host"));
    EXPECT_TRUE(linkconfig.running());
}

TEST(SettingsFile, LeftoversOfAKilledSaveAreRemovedAtStartAndAtTheNextSave) {
    TemporaryDirectory home;
    // The id of a process that has ended, as a save killed midway leaves in its temporary name.
    const pid_t gone = ::fork();
    // Uses _exit so that the child leaves at once, without running the test program's exit
    // handlers or flushing its copied buffers. The waitpid call that follows is needed because an
    // ended child keeps its process id until it is collected.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // A temporary name is the settings file's name plus ".tmp-", the writer's process id and a
    // number. The id is what tells an abandoned file from one still being written.
    const std::string deadSuffix = ".tmp-" + std::to_string(gone) + "-0";
    // The test's own process is the running writer, as it is sure to be alive until the end.
    const std::string liveSuffix = ".tmp-" + std::to_string(::getpid()) + "-0";  // a running writer's
    writeWholeFile(currentFile(home), R"({"rvx":{"machinename":"kept"}})");
    writeWholeFile(currentFile(home) + deadSuffix, "half a file");
    writeWholeFile(legacyFile(home) + deadSuffix, "half a file");
    writeWholeFile(currentFile(home) + liveSuffix, "being written");

    LinkconfigProcess linkconfig(home.path());
    // The leftovers beside the current file do not disturb loading: the name comes from the
    // complete file.
    EXPECT_EQ(element(settingsXml(linkconfig), "MACHINENAME"), "kept");
    EXPECT_FALSE(pathExists(currentFile(home) + deadSuffix));
    EXPECT_FALSE(pathExists(legacyFile(home) + deadSuffix));
    EXPECT_TRUE(pathExists(currentFile(home) + liveSuffix)) << "another running program's save stays";

    // Put back while the program is running, so this time only the save can remove it.
    writeWholeFile(currentFile(home) + deadSuffix, "half a file");
    // Here the id belongs to a live process, but it is the program's own, so the file counts as a
    // leftover although the writer's id is still in use.
    const std::string ownSuffix = ".tmp-" + std::to_string(linkconfig.pid()) + "-99";  // its own earlier, killed save
    writeWholeFile(legacyFile(home) + ownSuffix, "half a file");
    ASSERT_EQ(httpPost(linkconfig.port(), "/setsettings.xml", formWithMachineName("next")).status, 200);
    EXPECT_FALSE(pathExists(currentFile(home) + deadSuffix));
    EXPECT_FALSE(pathExists(legacyFile(home) + ownSuffix));
    // The other live writer's file must outlast the save as well as the start.
    EXPECT_TRUE(pathExists(currentFile(home) + liveSuffix));
    EXPECT_EQ(savedDocument(home)["rvx"]["machinename"], "next");
}
