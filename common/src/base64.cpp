/*
 * Encodes bytes as padded base64 and decodes them through a table built at compile time. The
 * decoder reports no error: it stops at the first character outside the alphabet, '=' included,
 * and returns the bytes gathered so far.
 */
#include "common/base64.h"

#include <array>

namespace common {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    // Stops at 64 so that the terminating NUL of kAlphabet keeps its -1, the mark for characters
    // that end decoding.
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

}  // namespace

std::string base64Encode(const std::uint8_t* data, std::size_t length) {
    std::string out;
    // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((length + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    const std::size_t rest = length - i;
    // One byte fills two characters, the second padded with zero bits: 0x4D becomes 010011 010000,
    // "TQ==".
    if (rest == 1) {
        const std::uint32_t group = data[i] << 16;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += '=';
    }
    return out;
}

std::vector<std::uint8_t> base64Decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (const char c : text) {
        const int value = kDecodeTable[static_cast<unsigned char>(c)];
        if (value < 0) break;
        // At most 12 bits are pending at a time; bytes already emitted simply shift out at the
        // top.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bitCount += 6;
        // For "TQ==", 12 bits are in after 'Q': 0x4D goes out, and the 4 left over are dropped
        // when '=' ends the loop.
        if (bitCount >= 8) {
            bitCount -= 8;
            out.push_back(static_cast<std::uint8_t>((bits >> bitCount) & 0xFF));
        }
    }
    return out;
}

}  // namespace common
