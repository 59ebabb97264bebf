/*
 * Builds the XML metadata texts from control values or picks them from fixed tables; it sends
 * nothing and keeps no state, which is left to the callers. Results of type string_view point into
 * constant tables and stay valid for the whole run, while the others are strings the caller owns.
 * Values that go out as hexadecimal pass through one helper that fixes their width, because the
 * receiver can tell the bytes apart only by position.
 */
#include "core/metadata_texts.h"

#include <charconv>
#include <cstdio>

#include "common/base64.h"
#include "common/utf8_text.h"

namespace patternfeed {
namespace {

constexpr std::array<std::string_view, kGpiCycleLength> kGpiCycle = {
    "<GPI_GLOBAL_MAP>0000011110000111</GPI_GLOBAL_MAP>",
    "<GPI_BIT bit=\"1\">0</GPI_BIT>",
    "<GPI_BIT bit=\"1\">1</GPI_BIT>",
    "<GPI_TRIGGER deviceid=\"0\">16</GPI_TRIGGER>",
};

// The positions follow the ColourInformation codes, with SDR at 1, HLG at 2 and PQ at 3, so the
// two have to be reordered together.
constexpr std::array<std::string_view, 4> kColourInformation = {
    "",
    "<rvx_color_info primaries=\"bt_709\" transfer=\"bt_709\" matrix=\"bt_709\" />",
    "<rvx_color_info primaries=\"bt_2020\" transfer=\"bt_2100_hlg\" matrix=\"bt_2020\" />",
    "<rvx_color_info primaries=\"bt_2020\" transfer=\"bt_2100_pq\" matrix=\"bt_2020\" />",
};

// Items 4 to 9 are SCTE-35 splice-information sections and an SCTE-104 message in hexadecimal;
// item 10 a CEA-708 caption data packet in Base64.
constexpr std::array<std::string_view, 7> kFixedSamples = {
    "<SCTE_35 pts=\"4046956664\" line=13>FC302000006F1603AF00FFFFFF0562001EA17FCFFEF13A67980000000000001E9FE451"
    "FC302000006F1603AF00FFFFFF0562001EA17FCFFEF13A7353000000000000C299F95C</SCTE_35>",
    "<SCTE_35 pts=\"26975690\">FC303600000000000000FFF00A0502100A0C7F5F00010000001B020F43554549000000017FBF0100"
    "0100000008435545490000000A916EE014</SCTE_35>",
    "<SCTE_35 pts=\"18947682\">FC303B00000000000000FFF00F0502100A0B7FFFFE007B98A000010000001B020F4355454900000001"
    "7FBF01000100000008435545490000000AE8595A14</SCTE_35>",
    "<SCTE_35 pts=\"119906684\">FC303A00000000000000FFF00506FFC31F9F6A0024022243554549000000017FFF000135473A010E"
    "4550303030303131383935353338220507E18FF809</SCTE_35>",
    "<SCTE_35 pts=\"184418684\">FC303A00000000000000FFF00506FFC6F7A72C0024022243554549000000017FFF0001353891010E"
    "4550303030303131383935353338230607EE84F239</SCTE_35>",
    "<SCTE_104>FFFF003500000000000000020101000E0200001107000000000000000000010B0013000000000000000001000000000001"
    "01010103</SCTE_104>",
    "<C708 line=\"10\">AAIAIP8D+D8AhgUgAQGYFABaCiBpApgUAD4FIEMBCCAAdgsgcgJIHwDyCyCAAQgYAPYHIIABCBgA6gsgAAIIIADq"
    "CyAAAgggAOoLIAACCCAA6gsgAAIIIADqCyAAAgggAOoLIAACCCAA6gsgAAIIIADqCyAAAgggAOoLIAACCCAA6gsgAAIIIADqCyAAAggg"
    "AOoLIAACCCAA6gsgAAIIIADqCyAAAgggAOoLIAACCCAA6gsgAAIIIADqCyAAAgggAOoLIAACCCAA0gkgAALYLQAWCCCrAQgE</C708>",
};

// The mask keeps the low eight bits, so the result is two digits for any int and fits the buffer
// with its terminating zero: 7 gives 07, 300 gives 2c, -1 gives ff.
std::string hexByte(int value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", value & 0xFF);
    return text;
}

// The private data of the ID3 PRIV sample: owner identifier, one separator byte, then a
// splice-point marker in XML.
std::string id3PrivateFrameData() {
    static constexpr char kOwner[] = "org.example.splice-point";
    static constexpr std::string_view kMarker =
        "<SpliceMarker id=\"EXAMPLE-0001\" preRoll=\"4000\">"
        "<SpliceEvent outOfNetwork=\"true\" durationFlag=\"true\" spliceImmediate=\"false\" "
        "programNumber=\"1\" availNumber=\"1\" availsExpected=\"1\">"
        "<SpliceTime pts=\"184418684\" dateTime=\"2012-06-01T12:00:00Z\" duration=\"30000\"/>"
        "</SpliceEvent></SpliceMarker>";
    // The length is passed explicitly because sizeof counts the zero, 25 bytes for 24 characters;
    // building from the pointer alone would stop before it and run the owner into the marker.
    std::string data(kOwner, sizeof kOwner);  // keeps the terminating zero as the separator byte
    data += kMarker;
    return common::base64Encode(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

}  // namespace

// Bits count from 0 here while the window's controls count from 1, so control 3 arrives as bit 2.
// Both numbers are written in decimal and unchecked.
std::string gpiBitText(int bit, int value) {
    return "<GPI_BIT bit=\"" + std::to_string(bit) + "\">" + std::to_string(value) + "</GPI_BIT>";
}

// An index outside the cycle throws std::out_of_range; a negative one becomes a huge size_t and
// throws too.
std::string_view gpiCycleText(int index) { return kGpiCycle.at(static_cast<std::size_t>(index)); }

// B0 is a control change on the first MIDI channel: controller 7 at value 100 gives B00764. MIDI
// data bytes end at 127, but the helper lets values up to 255 through, so the caller has to keep
// the range.
std::string midiControlChangeText(int controller, int value) {
    return "<MIDI>B0" + hexByte(controller) + hexByte(value) + "</MIDI>";
}

// Status 90 is note on, and 7F the highest velocity: note 60 gives 903c7F.
std::string midiNoteOnText(int note) { return "<MIDI>90" + hexByte(note) + "7F</MIDI>"; }

// Has to be given the same note as the note-on text, since the note number is what pairs them:
// note 60 gives 803c00.
std::string midiNoteOffText(int note) { return "<MIDI>80" + hexByte(note) + "00</MIDI>"; }

// Five channel values of two digits each, in fixed order; a box counts as full or zero. Sliders at
// 255, 0 and 128 with only box4 ticked give ff0080ff00.
std::string dmxText(const DmxControls& c) {
    return "<DMX universe=\"" + std::to_string(c.universe) + "\" refresh=\"500\" lifetime=\"-1\">" +
           hexByte(c.slider1) + hexByte(c.slider2) + hexByte(c.slider3) + hexByte(c.box4 ? 255 : 0) +
           hexByte(c.box5 ? 255 : 0) + "</DMX>";
}

// Reads the number at the very start of the title and ignores what follows it. Leading spaces are
// not skipped, so such a title, like one without a number or with one too large for an int, leaves
// 0.
int dmxUniverseFromTitle(std::string_view title) {
    int universe = 0;
    std::from_chars(title.data(), title.data() + title.size(), universe);
    return universe;
}

std::string sampleMetadataText(int item) {
    switch (item) {
        case 1: return "<SRC_TECHNICAL_INFO><health><video>FROZEN</video></health></SRC_TECHNICAL_INFO>";
        case 2: return "<SRC_TECHNICAL_INFO><health><video>OK</video></health></SRC_TECHNICAL_INFO>";
        case 3:
            return "<CONTRIBUTION_INFO><PRIMARY_NAME>Sample Contributor</PRIMARY_NAME>"
                   "<PRIMARY_TAG>Chief Engineer, Example Broadcasting</PRIMARY_TAG></CONTRIBUTION_INFO>";
        case 11:
            return "<ID3 version=\"3.0\"><frame frameID=\"TPE1\"><frameData>Sample Artist</frameData></frame>"
                   "<frame frameID=\"TYER\"><frameData>2012</frameData></frame></ID3>";
        case 12:
            return "<ID3 version=\"3.0\"><frame frameID=\"PRIV\"><frameData encoding=\"Base64\">" +
                   id3PrivateFrameData() + "</frameData></frame></ID3>";
        default:
            // Item 4 is entry 0 and item 10 entry 6, so a sample added to the table also needs
            // this range widened. Other items get an empty text, which the caller takes as nothing
            // to send.
            if (item >= 4 && item <= 10) return std::string(kFixedSamples[static_cast<std::size_t>(item - 4)]);
            return {};
    }
}

std::string_view colourInformationText(int choice) {
    // Checked before indexing because operator[] does not check; an unknown choice gives an empty
    // view.
    if (choice < 0 || choice >= static_cast<int>(kColourInformation.size())) return {};
    return kColourInformation[static_cast<std::size_t>(choice)];
}

// Never ends inside a multi-byte character: the receiver expects valid UTF-8.
std::string customMetadataText(std::string_view typed) {
    return std::string(common::utf8Prefix(typed, kCustomMetadataMaxBytes));
}

}  // namespace patternfeed
