/*
 * Checks the byte arithmetic and character rules behind the name a source is announced under. A
 * suffix is taken from between [* and *] in the program path, shortened to the room the full name
 * leaves, and joined to "Patternfeed"; a description then says whether the result can be
 * announced, and if not, why. Lengths count bytes, not characters, so some cases place the cut
 * inside a multi-byte character.
 */
#include "core/source_name.h"

#include <gtest/gtest.h>

namespace {

using namespace patternfeed;

const std::string kE = "\xC3\xA9";          // é, 2 bytes
const std::string kEuro = "\xE2\x82\xAC";   // €, 3 bytes
const std::string kClef = "\xF0\x9D\x84\x9E";  // 𝄞, 4 bytes

// The first complete pair of markers wins, so [*A*] hides [*B*]. An opener without a closer, or a
// closer ahead of its opener, gives an empty suffix. The text between the markers is kept with its
// leading space, up to 255 bytes.
TEST(SourceName, SuffixComesFromTheProgramPath) {
    struct Case {
        std::string path;
        std::string suffix;
    };
    const Case cases[] = {
        {"/opt/rvx/bin/patternfeed", ""},
        {"/opt/rvx [* Studio 2*]/bin/patternfeed", " Studio 2"},
        {"/opt/[*A*]/[*B*]/patternfeed", "A"},
        {"/opt/[*unclosed/patternfeed", ""},
        {"/opt/*]before[*/patternfeed", ""},
        {"/x[*" + std::string(300, 'n') + "*]/patternfeed", std::string(255, 'n')},
        // 255 bytes would end inside the é: the cut keeps whole characters.
        {"/x[*" + std::string(254, 'n') + kE + "*]/patternfeed", std::string(254, 'n')},
    };
    for (const auto& c : cases) EXPECT_EQ(sourceNameSuffixFromPath(c.path), c.suffix) << c.path;
    EXPECT_EQ(sourceName(""), "Patternfeed");
    EXPECT_EQ(sourceName(" B"), "Patternfeed B");
}

// "MACHINE (Patternfeed<suffix>)": the machine name and the three bytes around the name are
// what the SDK adds.
TEST(SourceName, TheSuffixIsCutToWhatTheFullNameHasRoomFor) {
    struct Case {
        std::string suffix;
        std::size_t added_bytes;
        std::string fitted;
    };
    const std::string long_suffix = " " + std::string(300, 'x');
    const Case cases[] = {
        {" Studio", 11, " Studio"},                              // fits as it is
        {long_suffix, 11, long_suffix.substr(0, 228)},           // 11 + 11 + 228 = 250
        {" " + std::string(40, 'x'), 200, " " + std::string(38, 'x')},
        {" " + kEuro + kEuro, 235, " " + kEuro},                 // room for 4 bytes: the second € would not fit
        {" " + kEuro + kEuro, 236, " "},                         // room for 3: the first one neither
        {" A", 240, ""},                                         // "Patternfeed" alone does not fit
    };
    for (const auto& c : cases) {
        const std::string fitted = fittingSuffix(c.suffix, c.added_bytes);
        EXPECT_EQ(fitted, c.fitted) << c.added_bytes;
        // The case with 240 added bytes is left out here: 240 + 11 is already 251, so not even an
        // empty suffix could meet the limit.
        if (c.added_bytes + sourceName("").size() <= kMaxSourceNameBytes) {
            EXPECT_LE(c.added_bytes + sourceName(fitted).size(), kMaxSourceNameBytes) << c.added_bytes;
        }
    }
}

TEST(SourceName, OnlyNamesThatCanBeAnnouncedAreReportedAsCreated) {
    const std::string fits = "M (" + sourceName(std::string(235, 'x')) + ")";  // 250 bytes
    ASSERT_EQ(fits.size(), 250u);
    // The arguments are the full name, the suffix asked for and the suffix in use. When the two
    // suffixes are equal there was no cut, and the note stays empty.
    const SourceNaming as_asked = describeSourceName(fits, std::string(235, 'x'), std::string(235, 'x'));
    EXPECT_TRUE(as_asked.announced);
    EXPECT_EQ(as_asked.note, "");

    const SourceNaming cut = describeSourceName(fits, std::string(300, 'x'), std::string(235, 'x'));
    EXPECT_TRUE(cut.announced);
    EXPECT_EQ(cut.note, "The name suffix was cut from 300 to 235 bytes, as a source name may have at most 250 bytes.");

    const SourceNaming too_long = describeSourceName(fits + "x", "", "");
    EXPECT_FALSE(too_long.announced);
    EXPECT_EQ(too_long.note, "Not announced: receivers cannot find this source, as its full name has 251 bytes, more "
                             "than the 250 a source name may have.");

    for (const std::string& control : {std::string("\n"), std::string("\t"), std::string(1, '\x7f')}) {
        const SourceNaming bad = describeSourceName("M (Patternfeed" + control + ")", control, control);
        EXPECT_FALSE(bad.announced);
        EXPECT_EQ(bad.note, "Not announced: receivers cannot find this source, as its name holds control characters.");
    }
    // Every byte of the clef has its high bit set, so none may be mistaken for an ASCII control
    // character.
    EXPECT_TRUE(describeSourceName("M (Patternfeed " + kClef + ")", " " + kClef, " " + kClef).announced);
}

}  // namespace
