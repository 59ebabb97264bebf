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

// A sender's stream: each message takes the next numbers of its numbering.
class Stream {
public:
    explicit Stream(std::uint32_t first_number = 1, std::uint64_t token = kToken)
        : numbering_(first_number), token_(token) {}

    std::vector<Bytes> datagrams(const Bytes& whole, std::size_t size = kMaxDatagramBytes) {
        std::vector<Bytes> out;
        EXPECT_TRUE(sendFragmented(whole, token_, numbering_, size, [&](const std::uint8_t* data, std::size_t n) {
            out.emplace_back(data, data + n);
            return true;
        }));
        return out;
    }

private:
    MessageNumbering numbering_;
    std::uint64_t token_;
};

// The datagrams of a message that is number `number` of the stream.
std::vector<Bytes> datagrams(const Bytes& whole, std::uint32_t number, std::size_t size = kMaxDatagramBytes,
                             std::uint64_t token = kToken) {
    return Stream(number, token).datagrams(whole, size);
}

// Writes other numbers into datagrams, as a sender that jumps them would.
void renumber(std::vector<Bytes>& pieces, std::uint32_t message_number, std::uint32_t kind_number) {
    for (auto& piece : pieces) {
        for (int i = 0; i < 4; ++i) piece[12 + i] = static_cast<std::uint8_t>(message_number >> (8 * i));
        for (int i = 0; i < 3; ++i) piece[25 + i] = static_cast<std::uint8_t>(kind_number >> (8 * i));
    }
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
    Stream sender;
    std::vector<Bytes> stream;
    for (std::uint32_t n = 1; n <= 6; ++n) {
        auto pieces = sender.datagrams(message(n % 2 ? 3 : 4, 5000, static_cast<std::uint8_t>(n)));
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
    // The late piece of a message given up does not bring it back, nor counts it again.
    auto late = Stream(3).datagrams(message(3, 5000, 3));
    renumber(late, 3, 2);
    EXPECT_TRUE(feed(reassembler, late).empty());
    EXPECT_TRUE(feed(reassembler, sender.datagrams(message(3, 5000, 7))).size() == 1);
    EXPECT_EQ(reassembler.losses().video, 1);
}

// What the network does to one message of a stream, or what the sender does to its numbers
// before the next message.
enum class Fate {
    whole,
    none,                   // not one of its datagrams arrives
    piece_missing,
    twice,                  // every datagram arrives a second time, after the message is whole
    after_next,             // its datagrams arrive after those of the next message
    interleaved_with_next,  // its pieces and the next message's alternate; it is whole first
    sender_starts_over,     // the sender's numbers start again from 1
    hostile_jump,           // the stream's number jumps by 2^31, kind numbers by 2^23 - 1
    stream_number_jump,     // the stream's number jumps by 5000, kind numbers go on by one
    video_kind_jump,        // pictures' kind number jumps by 1000, the stream's by 10
    video_kind_back,        // pictures' kind number goes back by 10
};

struct Step {
    std::uint8_t type = 3;  // 3 video, 4 audio; unused by the sender's steps
    Fate fate = Fate::whole;
};

constexpr Step V{3, Fate::whole}, A{4, Fate::whole};
constexpr Step lostV{3, Fate::none}, lostA{4, Fate::none};
Step v(Fate fate) { return {3, fate}; }
Step a(Fate fate) { return {4, fate}; }
Step sender(Fate fate) { return {0, fate}; }

// Every message handed on is the one the sender sent, once and in order; losses count the
// messages of each kind that never came out, including those of which nothing arrived, and
// nothing for reordering that still lets a message through, repetition, or a sender that starts
// its numbers over or jumps them.
TEST(DatagramFraming, LossesCountEveryMessageNeverHandedOnAndNothingElse) {
    constexpr std::uint32_t kNearTheWrap = 0xfffffffd;
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::int64_t video_lost;
        std::int64_t audio_lost;
        std::uint32_t first_number = 1;
    } cases[] = {
        {"every message whole", {V, A, V, A, V}, 0, 0},
        {"a picture of which nothing arrives", {V, A, lostV, A, V}, 1, 0},
        {"a sound buffer of which nothing arrives", {V, A, V, lostA, V, A}, 0, 1},
        {"several in a row, of both kinds", {V, A, lostV, lostA, lostV, lostA, V, A}, 2, 2},
        {"one missing a piece, the next missing all", {V, v(Fate::piece_missing), lostV, V}, 2, 0},
        {"lost across the numbers' wrap", {V, A, lostV, V, lostA, A, V}, 1, 1, kNearTheWrap},
        {"datagrams repeated", {V, a(Fate::twice), V, v(Fate::twice), A}, 0, 0},
        {"pieces of two messages interleaved", {V, v(Fate::interleaved_with_next), V, A}, 0, 0},
        {"pieces of two kinds interleaved", {V, A, v(Fate::interleaved_with_next), A, V}, 0, 0},
        {"a picture overtaken by the next is late, and lost once", {V, v(Fate::after_next), V, V}, 1, 0},
        {"nothing before the first whole message of a kind counts", {lostV, v(Fate::piece_missing), A, V, V, lostA, A},
         0, 1},
        {"the sender starts its numbers over", {V, A, V, A, V, sender(Fate::sender_starts_over), V, A, V}, 0, 0, 5000},
        {"numbers started over, then a loss", {V, A, V, sender(Fate::sender_starts_over), V, lostV, V}, 1, 0, 3000},
        {"a jump of 2^31 starts the count over", {V, A, V, sender(Fate::hostile_jump), V, A, lostV, V}, 1, 0},
        {"a jump of the stream's number alone loses nothing", {V, A, sender(Fate::stream_number_jump), V, A}, 0, 0},
        {"a kind number far ahead counts no more than the stream's number moved",
         {V, A, sender(Fate::video_kind_jump), V, A}, 10, 0},
        {"a kind number that goes back counts nothing", {V, V, sender(Fate::video_kind_back), V, A}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream;
        std::uint32_t next_number = c.first_number, next_kind[2] = {1, 1};
        std::uint32_t number_offset = 0, kind_offset[2] = {0, 0};
        std::vector<std::vector<Bytes>> sent;
        std::vector<Fate> fates;
        std::vector<Bytes> expected;
        for (const auto& step : c.steps) {
            switch (step.fate) {
            case Fate::sender_starts_over:
                next_number = 1;
                next_kind[0] = next_kind[1] = 1;
                number_offset = kind_offset[0] = kind_offset[1] = 0;
                continue;
            case Fate::hostile_jump:
                number_offset += 1u << 31;
                kind_offset[0] += (1u << 23) - 1;
                kind_offset[1] += (1u << 23) - 1;
                continue;
            case Fate::stream_number_jump:
                number_offset += 5000;
                continue;
            case Fate::video_kind_jump:
                number_offset += 10;
                kind_offset[0] += 1000;
                continue;
            case Fate::video_kind_back:
                kind_offset[0] -= 10;
                continue;
            default:
                break;
            }
            const auto index = static_cast<std::uint8_t>(sent.size());
            const Bytes whole = message(step.type, 5000, index);
            auto pieces = stream.datagrams(whole);
            const int kind = step.type == 3 ? 0 : 1;
            renumber(pieces, next_number++ + number_offset, (next_kind[kind]++ + kind_offset[kind]) & kKindNumberMask);
            sent.push_back(std::move(pieces));
            fates.push_back(step.fate);
            if (step.fate == Fate::whole || step.fate == Fate::twice || step.fate == Fate::interleaved_with_next)
                expected.push_back(whole);
        }
        // The network's order.
        std::vector<Bytes> arriving;
        auto append = [&](const std::vector<Bytes>& pieces) { arriving.insert(arriving.end(), pieces.begin(), pieces.end()); };
        for (std::size_t i = 0; i < sent.size(); ++i) {
            auto& pieces = sent[i];
            switch (fates[i]) {
            case Fate::none:
                break;
            case Fate::piece_missing:
                pieces.erase(pieces.begin() + 1);
                append(pieces);
                break;
            case Fate::twice:
                append(pieces);
                append(pieces);
                break;
            case Fate::after_next:
                append(sent[i + 1]);
                append(pieces);
                ++i;
                break;
            case Fate::interleaved_with_next: {
                const auto& next = sent[i + 1];
                for (std::size_t k = 0; k + 1 < std::max(pieces.size(), next.size()); ++k) {
                    if (k + 1 < pieces.size()) arriving.push_back(pieces[k]);
                    if (k + 1 < next.size()) arriving.push_back(next[k]);
                }
                arriving.push_back(pieces.back());
                arriving.push_back(next.back());
                ++i;
                break;
            }
            default:
                append(pieces);
                break;
            }
        }
        Reassembler reassembler(kToken);
        const auto got = feed(reassembler, arriving);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "not the messages sent, or not in their order";
        EXPECT_EQ(reassembler.losses().video, c.video_lost);
        EXPECT_EQ(reassembler.losses().audio, c.audio_lost);
        EXPECT_EQ(reassembler.losses().refused_datagrams, 0);
    }
}

// A receiver that joins a stream in the middle of a message (a multicast group) does not count
// that message's end as a loss; from the first whole message on, it counts every one.
TEST(DatagramFraming, AStreamJoinedInsideAMessageCountsLossesFromItsFirstWholeMessage) {
    Reassembler reassembler(kToken);
    Stream sender(40);
    auto joined = sender.datagrams(message(3, 5000));
    joined.erase(joined.begin(), joined.begin() + 2);
    auto whole = sender.datagrams(message(3, 5000, 2));
    auto broken = sender.datagrams(message(3, 5000, 3));
    broken.pop_back();
    auto sound = sender.datagrams(message(4, 500, 4));
    auto last = sender.datagrams(message(3, 5000, 5));
    std::vector<Bytes> stream = joined;
    for (const auto* part : {&whole, &broken, &sound, &last}) stream.insert(stream.end(), part->begin(), part->end());
    EXPECT_EQ(feed(reassembler, stream).size(), 3u);
    EXPECT_EQ(reassembler.losses().video, 1);
    EXPECT_EQ(reassembler.losses().audio, 0);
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
// goes, and a later whole message still comes through, with the ones given up counted lost.
TEST(DatagramFraming, MemoryInProgressIsBounded) {
    Reassembler reassembler(kToken);
    std::string refusal;
    // Losses count once the stream has begun with a whole message of the kind.
    ASSERT_EQ(feed(reassembler, datagrams(message(3, 100), 1)).size(), 1u);
    std::vector<Bytes> first = {datagrams(message(3, (40 << 20) - 64), 2)[0]};
    for (std::uint32_t n = 2; n <= 41; ++n) {
        renumber(first, n, n);
        reassembler.take(first[0].data(), first[0].size(), refusal);
        EXPECT_TRUE(refusal.empty());
        EXPECT_LE(reassembler.bytesInProgress(), Reassembler::kMaxBytesInProgress);
    }
    EXPECT_GT(reassembler.bytesInProgress(), 3 * (40u << 20));
    const Bytes small = message(3, 3000);
    auto last = datagrams(small, 42);
    renumber(last, 42, 42);
    const auto got = feed(reassembler, last);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], small);
    EXPECT_EQ(reassembler.losses().video, 40);
    EXPECT_EQ(reassembler.bytesInProgress(), 0u);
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
