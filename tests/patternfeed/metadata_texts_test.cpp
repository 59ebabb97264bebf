/*
 * Compares the metadata texts the program builds with what a receiver should get. Short texts are
 * compared whole, the samples by a pattern for their structure. Payloads are then cut out of their
 * elements and checked again, as hex digits or as decoded Base64. The last test covers the length
 * limit on text the user types.
 */
#include "core/metadata_texts.h"

#include <gtest/gtest.h>

#include <regex>

#include "common/base64.h"

namespace {

struct TextCase {
    std::string text;
    const char* expected;
};

TEST(MetadataTexts, ControlTexts) {
    // MIDI numbers become two hex digits each after the status byte, so controller 7 with value
    // 100 gives B0, 07, 64. A DMX text holds three sliders and then two switches, which are ff
    // when on and 00 when off.
    const TextCase cases[] = {
        {patternfeed::gpiBitText(2, 1), "<GPI_BIT bit=\"2\">1</GPI_BIT>"},
        {patternfeed::gpiBitText(0, 0), "<GPI_BIT bit=\"0\">0</GPI_BIT>"},
        {patternfeed::midiControlChangeText(7, 100), "<MIDI>B00764</MIDI>"},
        {patternfeed::midiControlChangeText(74, 127), "<MIDI>B04a7f</MIDI>"},
        {patternfeed::midiNoteOnText(60), "<MIDI>903c7F</MIDI>"},
        {patternfeed::midiNoteOffText(60), "<MIDI>803c00</MIDI>"},
        {patternfeed::dmxText({1, 255, 128, 0, true, false}), "<DMX universe=\"1\" refresh=\"500\" lifetime=\"-1\">ff8000ff00</DMX>"},
        // Slider values beyond a byte keep their low byte.
        {patternfeed::dmxText({12, 256, 511, 17, false, true}), "<DMX universe=\"12\" refresh=\"500\" lifetime=\"-1\">00ff1100ff</DMX>"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
    EXPECT_EQ(patternfeed::dmxUniverseFromTitle("3"), 3);
    EXPECT_EQ(patternfeed::dmxUniverseFromTitle("16"), 16);
}

TEST(MetadataTexts, GpiCycleRunsThroughItsFourTexts) {
    const char* expected[] = {"<GPI_GLOBAL_MAP>0000011110000111</GPI_GLOBAL_MAP>", "<GPI_BIT bit=\"1\">0</GPI_BIT>",
                              "<GPI_BIT bit=\"1\">1</GPI_BIT>", "<GPI_TRIGGER deviceid=\"0\">16</GPI_TRIGGER>"};
    // The index runs to kGpiCycleLength, so a longer cycle needs its text added to expected first.
    for (int i = 0; i < patternfeed::kGpiCycleLength; ++i) EXPECT_EQ(patternfeed::gpiCycleText(i), expected[i]);
}

TEST(MetadataTexts, ColourInformationElements) {
    // Code 0 means no element at all, not an element with empty attributes.
    EXPECT_EQ(patternfeed::colourInformationText(0), "");
    EXPECT_EQ(patternfeed::colourInformationText(1), "<rvx_color_info primaries=\"bt_709\" transfer=\"bt_709\" matrix=\"bt_709\" />");
    EXPECT_EQ(patternfeed::colourInformationText(2),
              "<rvx_color_info primaries=\"bt_2020\" transfer=\"bt_2100_hlg\" matrix=\"bt_2020\" />");
    EXPECT_EQ(patternfeed::colourInformationText(3),
              "<rvx_color_info primaries=\"bt_2020\" transfer=\"bt_2100_pq\" matrix=\"bt_2020\" />");
}

// The structure of each sample, and what a receiver decodes from its payload.
TEST(MetadataTexts, SampleMenuItems) {
    struct Case {
        int item;
        const char* pattern;
    };
    // regex_match has to cover the whole text, so anything before or after the element fails. Item
    // 4 must carry two sections back to back, each starting with FC30.
    const Case cases[] = {
        {1, "<SRC_TECHNICAL_INFO><health><video>FROZEN</video></health></SRC_TECHNICAL_INFO>"},
        {2, "<SRC_TECHNICAL_INFO><health><video>OK</video></health></SRC_TECHNICAL_INFO>"},
        {3, "<CONTRIBUTION_INFO><PRIMARY_NAME>[^<]+</PRIMARY_NAME><PRIMARY_TAG>[^<]+, [^<]+</PRIMARY_TAG></CONTRIBUTION_INFO>"},
        {4, "<SCTE_35 pts=\"4046956664\" line=13>(FC30[0-9A-F]+){2}</SCTE_35>"},
        {5, "<SCTE_35 pts=\"26975690\">FC30[0-9A-F]+</SCTE_35>"},
        {6, "<SCTE_35 pts=\"18947682\">FC30[0-9A-F]+</SCTE_35>"},
        {7, "<SCTE_35 pts=\"119906684\">FC30[0-9A-F]+</SCTE_35>"},
        {8, "<SCTE_35 pts=\"184418684\">FC30[0-9A-F]+</SCTE_35>"},
        {9, "<SCTE_104>FFFF[0-9A-F]+</SCTE_104>"},
        {10, "<C708 line=\"10\">[A-Za-z0-9+/]+=*</C708>"},
        {11, "<ID3 version=\"3.0\"><frame frameID=\"TPE1\"><frameData>[^<]+</frameData></frame>"
             "<frame frameID=\"TYER\"><frameData>2012</frameData></frame></ID3>"},
        {12, "<ID3 version=\"3.0\"><frame frameID=\"PRIV\"><frameData encoding=\"Base64\">[A-Za-z0-9+/]+=*</frameData></frame></ID3>"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(std::regex_match(patternfeed::sampleMetadataText(c.item), std::regex(c.pattern)))
            << c.item << ": " << patternfeed::sampleMetadataText(c.item);
    // 0 and 13 lie just outside the items 1 to 12 and give an empty text.
    EXPECT_EQ(patternfeed::sampleMetadataText(0), "");
    EXPECT_EQ(patternfeed::sampleMetadataText(13), "");

    // Hex payloads have whole bytes; SCTE-35 sections start with table id FC.
    for (int item = 4; item <= 9; ++item) {
        // The payload lies between the first '>' and the next '<'. Two hex digits make a byte, so
        // an odd count would mean half a byte was lost.
        const auto text = patternfeed::sampleMetadataText(item);
        const auto start = text.find('>') + 1;
        EXPECT_EQ((text.find('<', start) - start) % 2, 0u) << item;
    }
    // The caption packet decodes to a CEA-708 CDP-sized payload.
    const auto c708 = patternfeed::sampleMetadataText(10);
    // Base64 uses neither bracket, so the first '>' and the last '<' enclose exactly the payload.
    const auto c708_bytes = common::base64Decode(c708.substr(c708.find('>') + 1, c708.rfind('<') - c708.find('>') - 1));
    EXPECT_GT(c708_bytes.size(), 100u);

    // The private frame: owner identifier, a zero byte, then the splice-point XML.
    const auto priv = patternfeed::sampleMetadataText(12);
    // The search is for the attribute's end because the ID3 and frame tags close earlier; 8 is the
    // length of the text searched for.
    const auto begin = priv.find("Base64\">") + 8;
    const auto bytes = common::base64Decode(priv.substr(begin, priv.find('<', begin) - begin));
    // Built from iterators so that the zero byte inside the data does not end the string.
    const std::string data(bytes.begin(), bytes.end());
    const auto zero = data.find('\0');
    ASSERT_NE(zero, std::string::npos);
    // A zero byte at position 0 would mean an empty owner identifier.
    EXPECT_GT(zero, 0u);
    const std::string marker = data.substr(zero + 1);
    for (const char* part : {"preRoll=", "outOfNetwork=", "durationFlag=", "spliceImmediate=", "programNumber=",
                             "availNumber=", "<SpliceTime", "dateTime=", "duration="})
        EXPECT_NE(marker.find(part), std::string::npos) << part;
    // The XML must fill the rest of the frame, with no second zero byte or padding after it.
    EXPECT_EQ(marker.front(), '<');
    EXPECT_EQ(marker.back(), '>');
}

TEST(MetadataTexts, CustomTextIsCutAt2999BytesOnACharacterBoundary) {
    EXPECT_EQ(patternfeed::customMetadataText("<a/>"), "<a/>");
    // 3500 bytes are cut to 2999, while a text of exactly 2999 passes whole.
    EXPECT_EQ(patternfeed::customMetadataText(std::string(3500, 'x')).size(), 2999u);
    EXPECT_EQ(patternfeed::customMetadataText(std::string(2999, 'x')).size(), 2999u);
    // "é" is two bytes; the one that would straddle byte 2999 is left out whole.
    std::string accented(2998, 'x');
    // After 2998 bytes, C3 is byte 2999 and A9 is byte 3000. A plain cut at 2999 would keep C3
    // alone, so the result is one byte shorter than the limit.
    accented += "\xC3\xA9tail";
    EXPECT_EQ(patternfeed::customMetadataText(accented), std::string(2998, 'x'));
}

}  // namespace
