// A sender's datagram stream as the network may deliver it (pieces lost, repeated, reordered),
// mixed with datagrams of strangers, fed to the Reassembler. Checked: every message handed on is
// exactly one the sender sent, once, in the stream's order; a stranger's datagram is refused and
// counted and changes nothing else (a twin reassembler fed only the sender's datagrams gives the
// same results); a message complete after the others is always handed on; and every message
// between the first and the last of its kind handed on is either handed on or counted lost under
// its kind, once (what comes before the first whole message of a kind may be the end of one begun
// before the receiver joined, and is not counted). Last, datagrams that carry the stream's token
// but anything else are taken without harm.
#include "transport/datagram_framing.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace rvx;
using namespace rvx::transport;

namespace {

constexpr std::uint64_t kToken = 0x6a09e667f3bcc908ull;
constexpr std::size_t kMaxMessages = 12;
constexpr std::size_t kMaxMessageBytes = 400;

struct Sent {
    Bytes message;
    std::vector<Bytes> datagrams;
};

Sent makeMessage(FuzzedDataProvider& in, MessageNumbering& numbering, std::size_t datagram_bytes) {
    Sent sent;
    // The first byte of a wire message is its type: video (3), audio (4) or another.
    static constexpr std::uint8_t kTypes[] = {3, 4, 5, 2};
    sent.message.push_back(kTypes[in.ConsumeIntegralInRange<int>(0, 3)]);
    const auto length = in.ConsumeIntegralInRange<std::size_t>(8, kMaxMessageBytes);
    const auto body = in.ConsumeBytes<std::uint8_t>(length - 1);
    sent.message.insert(sent.message.end(), body.begin(), body.end());
    sent.message.resize(length, 0x5a);
    const bool cut = sendFragmented(sent.message, kToken, numbering, datagram_bytes, [&](const std::uint8_t* d, std::size_t n) {
        sent.datagrams.emplace_back(d, d + n);
        return true;
    });
    if (!cut || sent.datagrams.empty()) std::abort();
    return sent;
}

MessageKind kindOf(const Sent& s) { return messageKind(s.message[0]); }

// A datagram that is not of this stream: any bytes, or a well-formed header with another token.
Bytes strangerDatagram(FuzzedDataProvider& in) {
    Bytes d;
    if (in.ConsumeBool()) {
        const auto bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, kMaxDatagramBytes + 100));
        d.assign(bytes.begin(), bytes.end());
    } else {
        const std::uint64_t token = kToken ^ (in.ConsumeIntegral<std::uint64_t>() | 1);
        const auto bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(8, 300));
        Bytes message(bytes.begin(), bytes.end());
        message.resize(std::max<std::size_t>(message.size(), 8));
        MessageNumbering numbering(in.ConsumeIntegral<std::uint32_t>());
        sendFragmented(message, token, numbering, kDatagramHeaderBytes + 1 + in.ConsumeIntegral<std::uint8_t>(),
                       [&](const std::uint8_t* p, std::size_t n) {
                           if (d.empty()) d.assign(p, p + n);
                           return true;
                       });
    }
    // A stranger does not know the token: should these bytes carry it, they are another stream's.
    const auto header = parseDatagramHeader(d.data(), d.size());
    if (header && header->token == kToken) d[4] ^= 1;
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::uint32_t first_number = in.ConsumeIntegral<std::uint32_t>();  // the numbers may wrap
    const std::size_t datagram_bytes = kDatagramHeaderBytes + in.ConsumeIntegralInRange<std::size_t>(1, 96);
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(1, kMaxMessages);
    std::vector<Sent> sent;
    MessageNumbering numbering(first_number);
    for (std::size_t i = 0; i < count; ++i) sent.push_back(makeMessage(in, numbering, datagram_bytes));

    Reassembler twin(kToken), mixed(kToken);
    std::string refusal;
    std::vector<bool> delivered(count + 1, false);
    std::optional<std::size_t> last_delivered;
    std::int64_t strangers = 0;

    auto feedOwn = [&](std::size_t message, std::size_t piece) {
        const Bytes& d = sent[message].datagrams[piece];
        const auto got = twin.take(d.data(), d.size(), refusal);
        if (!refusal.empty()) std::abort();  // the sender's own datagrams are always well-formed
        if (mixed.take(d.data(), d.size(), refusal) != got || !refusal.empty()) std::abort();
        if (got) {
            if (*got != sent[message].message || delivered[message]) std::abort();
            if (last_delivered && *last_delivered >= message) std::abort();
            delivered[message] = true;
            last_delivered = message;
        }
    };

    // The network's schedule: the sender's pieces in order, lost, or one picked from anywhere.
    std::size_t message = 0, piece = 0;
    while (in.remaining_bytes() > 0 && message < count) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
                feedOwn(message, piece);
                [[fallthrough]];
            case 1:
                if (++piece == sent[message].datagrams.size()) {
                    piece = 0;
                    ++message;
                }
                break;
            case 2: {
                const auto m = in.ConsumeIntegralInRange<std::size_t>(0, count - 1);
                const auto p = in.ConsumeIntegralInRange<std::size_t>(0, sent[m].datagrams.size() - 1);
                feedOwn(m, p);
                break;
            }
            default: {
                const Bytes d = strangerDatagram(in);
                const std::int64_t refused_before = mixed.losses().refused_datagrams;
                if (mixed.take(d.data(), d.size(), refusal) || refusal.empty()) std::abort();
                if (mixed.losses().refused_datagrams != refused_before + 1) std::abort();
                ++strangers;
                break;
            }
        }
    }

    // A later message that arrives whole is handed on, and ends every one still waiting.
    sent.push_back(makeMessage(in, numbering, datagram_bytes));
    const Sent& last = sent.back();
    std::optional<Bytes> whole;
    for (const Bytes& d : last.datagrams) {
        if (whole) std::abort();
        whole = mixed.take(d.data(), d.size(), refusal);
        if (twin.take(d.data(), d.size(), refusal) != whole) std::abort();
    }
    if (whole != last.message) std::abort();
    delivered[count] = true;

    const auto& t = twin.losses();
    const auto& m = mixed.losses();
    if (t.video != m.video || t.audio != m.audio || t.other != m.other || t.refused_datagrams != 0 ||
        m.refused_datagrams != strangers) {
        std::abort();
    }
    // Kind by kind, what lies between the first and the last message handed on and was not.
    std::int64_t lost[kMessageKinds] = {};
    for (std::size_t k = 0; k < kMessageKinds; ++k) {
        std::optional<std::size_t> first, last_of_kind;
        for (std::size_t i = 0; i <= count; ++i) {
            if (static_cast<std::size_t>(kindOf(sent[i])) != k || !delivered[i]) continue;
            if (!first) first = i;
            last_of_kind = i;
        }
        for (std::size_t i = first.value_or(0); first && i < *last_of_kind; ++i)
            lost[k] += static_cast<std::size_t>(kindOf(sent[i])) == k && !delivered[i];
    }
    if (t.video != lost[0] || t.audio != lost[1] || t.other != lost[2]) std::abort();

    // Whatever follows with the token: each message handed on has the length its header gave.
    Reassembler insider(kToken);
    const Bytes& genuine = sent[0].datagrams[0];
    constexpr std::size_t kMagicAndToken = 12;
    while (in.remaining_bytes() > 0) {
        const auto bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 200));
        Bytes d(bytes.begin(), bytes.end());
        if (d.size() >= kDatagramHeaderBytes) std::copy_n(genuine.begin(), kMagicAndToken, d.begin());
        const auto header = parseDatagramHeader(d.data(), d.size());
        const auto got = insider.take(d.data(), d.size(), refusal);
        if (got && (!refusal.empty() || !header || got->size() != header->message_bytes)) std::abort();
    }
    return 0;
}
