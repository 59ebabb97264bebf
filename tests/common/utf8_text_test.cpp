// Cutting UTF-8 text to a width: for texts of one- to four-byte characters and every width, the
// cut is the longest start that fits and never ends inside a character.
#include "common/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kE = "\xC3\xA9";             // é, 2 bytes
const std::string kEuro = "\xE2\x82\xAC";      // €, 3 bytes
const std::string kClef = "\xF0\x9D\x84\x9E";  // 𝄞, 4 bytes

// The byte offsets where the characters of a valid UTF-8 text begin, and its end.
std::vector<std::size_t> characterBoundaries(const std::string& text) {
    std::vector<std::size_t> boundaries;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) boundaries.push_back(i);
    boundaries.push_back(text.size());
    return boundaries;
}

TEST(Utf8Prefix, KnownCuts) {
    struct Case {
        std::string text;
        std::size_t max_bytes;
        std::string prefix;
    };
    const Case cases[] = {
        {"abc", 5, "abc"},   {"abc", 3, "abc"},       {"abc", 2, "ab"},        {"a" + kE, 2, "a"},
        {"a" + kE, 3, "a" + kE}, {kEuro + kEuro, 5, kEuro}, {kClef + "x", 3, ""}, {kClef + "x", 4, kClef},
        {"", 0, ""},         {kE, 0, ""},             {kE, 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(common::utf8Prefix(c.text, c.max_bytes), c.prefix) << c.text << " " << c.max_bytes;
}

TEST(Utf8Prefix, EveryWidthCutsAtTheLastCharacterBoundaryThatFits) {
    const std::string texts[] = {
        "plain ascii",
        "a" + kE + kEuro + kClef + "z",
        kClef + kClef + kClef,
        kEuro + "x" + kE + kE + "y" + kEuro,
        "Studio " + kE + "t" + kE + " " + kClef,
    };
    for (const std::string& text : texts) {
        const auto boundaries = characterBoundaries(text);
        for (std::size_t width = 0; width <= text.size() + 2; ++width) {
            const std::string_view cut = common::utf8Prefix(text, width);
            std::size_t expected = 0;
            for (const std::size_t boundary : boundaries)
                if (boundary <= width) expected = boundary;
            EXPECT_EQ(cut.size(), expected) << text << " at width " << width;
            EXPECT_EQ(cut, std::string_view(text).substr(0, cut.size())) << text << " at width " << width;
        }
    }
}

}  // namespace
