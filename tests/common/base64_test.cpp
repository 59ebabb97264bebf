/*
 * Compares base64 encoding and decoding with fixed vectors, by round trip and on malformed text.
 * Two helpers convert between strings and byte buffers, so the expectations read as plain text.
 * Unreadable input is no error for the decoder: it returns the bytes completed up to that point,
 * possibly none.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string encodeText(const std::string& text) {
    return common::base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string decodeText(const std::string& text) {
    const auto bytes = common::base64Decode(text);
    return std::string(bytes.begin(), bytes.end());
}

struct Rfc4648Vector {
    const char* plain;
    const char* encoded;
};

// The test vectors of RFC 4648, section 10.
const Rfc4648Vector kVectors[] = {
    {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesAndDecodesTheRfcVectors) {
    for (const auto& vector : kVectors) {
        EXPECT_EQ(encodeText(vector.plain), vector.encoded) << vector.plain;
        EXPECT_EQ(decodeText(vector.encoded), vector.plain) << vector.encoded;
    }
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    // 37 is not a multiple of 3, so the lengths 0, 37, 74 up to 222 leave remainders 0, 1 and 2 in
    // turn and reach each padding form.
    for (std::size_t length = 0; length <= all.size(); length += 37) {
        const auto encoded = common::base64Encode(all.data(), length);
        const auto decoded = common::base64Decode(encoded);
        ASSERT_EQ(decoded, std::vector<std::uint8_t>(all.begin(), all.begin() + length));
    }
    // The steps above end at 222, short of the high bytes. Here 0xF9 opens a group and gives "+",
    // and the final 0xFF gives "/".
    const auto encoded = common::base64Encode(all.data(), all.size());
    EXPECT_NE(encoded.find('+'), std::string::npos);
    EXPECT_NE(encoded.find('/'), std::string::npos);
}

TEST(Base64, DecoderStopsAtTheFirstCharacterOutsideTheAlphabet) {
    EXPECT_EQ(decodeText("Zm9v\"/>"), "foo");
    EXPECT_EQ(decodeText("Zm9v Zm9v"), "foo");
    EXPECT_EQ(decodeText("Zg==Zm9v"), "f");  // "=" ends the text too
    EXPECT_EQ(decodeText("-_Zm9v"), "");     // the URL-safe alphabet is not this one
}

// Each character carries six bits: "Zg" has twelve, so one byte and four dropped bits, while "Z"
// alone fills no byte.
TEST(Base64, DecoderDropsTheBitsOfAnIncompleteGroup) {
    EXPECT_EQ(decodeText("Zg"), "f");
    EXPECT_EQ(decodeText("Zm8"), "fo");
    EXPECT_EQ(decodeText("Z"), "");
    EXPECT_EQ(decodeText("Zm9vY"), "foo");
}

}  // namespace
