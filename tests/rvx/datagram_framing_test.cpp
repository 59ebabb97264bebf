// The datagram framing of the UDP, multicast and reliable UDP transports: messages come back
// whole or not at all, whatever order, loss, repetition or hostile datagrams the network brings,
// within bounded memory.
#include "transport/datagram_framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace rvx::transport {
namespace {

constexpr std::uint64_t kToken = 0x1234abcd5678ef01;

// A wire message of `type` with a payload of `bytes` counting bytes.
Bytes message(std::uint8_t type, std::size_t bytes, std::uint8_t seed = 0) {
    Bytes m(8 + bytes);
    std::fill(m.begin(), m.begin() + 8, 0);
    m[0] = type;
    for (std::size_t i = 8; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return m;
}

std::vector<Bytes> datagrams(const Bytes& whole, std::uint32_t number, std::size_t size = kMaxDatagramBytes,
                             std::uint64_t token = kToken) {
    std::vector<Bytes> out;
    EXPECT_TRUE(sendFragmented(whole, token, number, size, [&](const std::uint8_t* data, std::size_t n) {
        out.emplace_back(data, data + n);
        return true;
    }));
    return out;
}

std::vector<Bytes> feed(Reassembler& reassembler, const std::vector<Bytes>& pieces) {
    std::vector<Bytes> whole;
    std::string refusal;
    for (const auto& piece : pieces)
        if (auto m = reassembler.take(piece.data(), piece.size(), refusal)) whole.push_back(std::move(*m));
    return whole;
}

TEST(DatagramFraming, MessagesComeBackWholeInAnyOrderOfTheirPieces) {
    const struct {
        const char* name;
        std::size_t payload;
        std::size_t datagram;
    } cases[] = {{"one datagram", 100, kMaxDatagramBytes},
                 {"exactly two", 2 * (kMaxDatagramBytes - kDatagramHeaderBytes) - 8, kMaxDatagramBytes},
                 {"a compressed picture", 300'000, kMaxDatagramBytes},
                 {"SRT's payload size", 50'000, 1316},
                 {"smallest datagrams", 1000, kDatagramHeaderBytes + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes whole = message(3, c.payload);
        auto pieces = datagrams(whole, 7, c.datagram);
        for (const auto& p : pieces) EXPECT_LE(p.size(), c.datagram);
        std::mt19937 shuffle(5);
        std::shuffle(pieces.begin(), pieces.end(), shuffle);
        pieces.push_back(pieces.front());  // a repeated piece changes nothing
        Reassembler reassembler(kToken);
        const auto got = feed(reassembler, pieces);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], whole);
        EXPECT_EQ(reassembler.losses().video, 0);
    }
}

TEST(DatagramFraming, AMessageMissingAPieceIsDroppedWholeAndCountedByKind) {
    Reassembler reassembler(kToken);
    std::vector<Bytes> stream;
    for (std::uint32_t n = 1; n <= 6; ++n) {
        auto pieces = datagrams(message(n % 2 ? 3 : 4, 5000, static_cast<std::uint8_t>(n)), n);
        // Video 3 and audio 4 each lose a piece in the middle.
        if (n == 3 || n == 4) pieces.erase(pieces.begin() + 1);
        stream.insert(stream.end(), pieces.begin(), pieces.end());
    }
    const auto got = feed(reassembler, stream);
    const std::vector<Bytes> expected = {message(3, 5000, 1), message(4, 5000, 2), message(3, 5000, 5),
                                         message(4, 5000, 6)};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(reassembler.losses().video, 1);
    EXPECT_EQ(reassembler.losses().audio, 1);
    // The late piece of a message given up does not bring it back.
    auto late = datagrams(message(3, 5000, 3), 3);
    EXPECT_TRUE(feed(reassembler, late).empty());
}

// A receiver that joins a stream in the middle of a message (a multicast group) does not count
// that message's end as a loss; from the first whole message on, it counts every one.
TEST(DatagramFraming, AStreamJoinedInsideAMessageCountsLossesFromItsFirstWholeMessage) {
    Reassembler reassembler(kToken);
    auto joined = datagrams(message(3, 5000), 1);
    joined.erase(joined.begin(), joined.begin() + 2);
    auto whole = datagrams(message(3, 5000, 2), 2);
    auto broken = datagrams(message(3, 5000, 3), 3);
    broken.pop_back();
    auto last = datagrams(message(4, 500, 4), 4);
    std::vector<Bytes> stream = joined;
    for (const auto* part : {&whole, &broken, &last}) stream.insert(stream.end(), part->begin(), part->end());
    EXPECT_EQ(feed(reassembler, stream).size(), 2u);
    EXPECT_EQ(reassembler.losses().video, 1);
}

TEST(DatagramFraming, StrayAndHostileDatagramsAreRefusedWithoutHarm) {
    Reassembler reassembler(kToken);
    const Bytes whole = message(3, 4000);
    auto good = datagrams(whole, 1);
    auto other_stream = datagrams(whole, 1, kMaxDatagramBytes, kToken + 1);
    Bytes truncated(good[0].begin(), good[0].begin() + 20);
    Bytes longer = good[0];
    longer.push_back(0);
    // A header that declares 64 MiB in 65535 pieces: each piece would be about 1 KiB, so a
    // datagram of another size does not fit.
    Bytes huge = good[0];
    const std::uint32_t declared = kMaxDatagramMessageBytes;
    for (int i = 0; i < 4; ++i) huge[16 + i] = static_cast<std::uint8_t>(declared >> (8 * i));
    huge[22] = huge[23] = 0xff;
    Bytes too_large = good[0];
    too_large[19] = 0x7f;  // far beyond the limit
    Bytes zero_pieces = good[0];
    zero_pieces[22] = zero_pieces[23] = 0;
    Bytes contradicting = good[1];
    contradicting[24] = 4;  // another type than the first piece said
    std::string refusal;
    for (const Bytes* bad : {&other_stream[0], &truncated, &longer, &huge, &too_large, &zero_pieces}) {
        EXPECT_FALSE(reassembler.take(bad->data(), bad->size(), refusal));
        EXPECT_FALSE(refusal.empty());
    }
    EXPECT_FALSE(reassembler.take(good[0].data(), good[0].size(), refusal));
    EXPECT_FALSE(reassembler.take(contradicting.data(), contradicting.size(), refusal));
    EXPECT_FALSE(refusal.empty());
    std::vector<Bytes> rest(good.begin() + 1, good.end());
    const auto got = feed(reassembler, rest);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], whole);
    EXPECT_EQ(reassembler.losses().refused_datagrams, 7);
}

// Datagrams that each begin another large message never hold more than the bound: the oldest
// goes, counted, and a later whole message still comes through.
TEST(DatagramFraming, MemoryInProgressIsBounded) {
    Reassembler reassembler(kToken);
    std::string refusal;
    // Losses count once the stream has begun with a whole message.
    ASSERT_EQ(feed(reassembler, datagrams(message(4, 100), 1)).size(), 1u);
    Bytes first = datagrams(message(3, (40 << 20) - 64), 2)[0];
    for (std::uint32_t n = 2; n <= 41; ++n) {
        for (int i = 0; i < 4; ++i) first[12 + i] = static_cast<std::uint8_t>(n >> (8 * i));
        reassembler.take(first.data(), first.size(), refusal);
        EXPECT_TRUE(refusal.empty());
    }
    // At most 4 of 40 MiB fit 160 MiB: 36 were given up.
    EXPECT_EQ(reassembler.losses().video, 36);
    const Bytes small = message(4, 3000);
    const auto got = feed(reassembler, datagrams(small, 42));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], small);
    EXPECT_EQ(reassembler.losses().video, 40);
}

TEST(DatagramFraming, RandomBytesNeverCrashOrComeOutAsAMessage) {
    Reassembler reassembler(kToken);
    std::mt19937 random(11);
    std::string refusal;
    auto piece = datagrams(message(3, 3000), 9)[0];
    for (int round = 0; round < 20000; ++round) {
        Bytes datagram = piece;
        // Flip bytes in the header, the token kept, so that the checks past it are reached.
        for (int k = 0; k < 3; ++k) datagram[12 + random() % 16] = static_cast<std::uint8_t>(random());
        datagram.resize(kDatagramHeaderBytes + random() % 1500);
        if (const auto whole = reassembler.take(datagram.data(), datagram.size(), refusal)) {
            EXPECT_GE(whole->size(), 8u);
            EXPECT_LE(whole->size(), kMaxDatagramMessageBytes);
        }
    }
}

}  // namespace
}  // namespace rvx::transport
